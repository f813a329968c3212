// IException: the one exception type of the system, an integer code and a message. Codes are grouped into
// families that isA() tests.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class IException {
public:
    enum Code : int32_t {
        // Family 1: general failures.
        kUnknown = 0,
        kGeneral = 1,         // a failed read or write, a wrong state, a formatting overrun
        kNotFound = 2,        // data, a definition or an object looked for is missing
        kInvalidArgument = 3, // an invalid argument, an unexpected value, a failed check
        kNotAuthorized = 4,
        kShutDown = 5,   // a service requested after it was shut down
        kOutOfRange = 6, // a value out of range for its field
        kGeneralReserved = 7,

        // Family 1024: never raised.
        kReserved = 1024,

        // Family 2048: the SQLite wrappers.
        kSQLite = 2048,
        kSQLiteNoDatabase = 2050, // a database name not configured, or opening a connection failed
        kSQLitePrepare = 2057,    // a statement that does not prepare

        // Family 3072: the network layer and its clients.
        kNet = 3072,
        kNetUnsupported = 3073,
        kNetNoInterface = 3074,
        kNetUnknownCommand = 3075,
        kNetBadType = 3076,
        kNetIncomplete = 3078,
        netConnectionError = 3079,
        kNetSocketFirst = 3080,
        kNetSocketLast = 3110,
        netNotInitialized = 3111,
        kNetNotSecure = 3113,
        kNetKeyExchange = 3115,
        kNetSocketOther = 3116,
        kNetLast = 3120,

        // Family 4096: files and content formats.
        kFile = 4096,
        kFileHeader = 4098,
        kFileVersion = 4100,
        kFileSignature = 4101,
        kFileCreate = 4102,

        // Family 5120: the runtime and scene loading.
        kRuntime = 5120,
        kRuntimeVersion = 5122,

        // Family 6144: threads.
        kThread = 6144,
        kThreadState = 6146,
        kThreadStart = 6147,
        kThreadLibrary = 6148,
        kThreadJoin = 6150,

        // Family 7168: storage streams and value conversion.
        kConversion = 7168,
        kUnsupported = 7169,
        kTransform = 7170,

        // Family 8192: the script machine.
        kScript = 8192,
        kScriptClassLoad = 8194,

        // Family 9216: the curriculum and the Supervisor.
        kCurriculum = 9216,
        kRoutingDefinition = 9217,
        kCurriculumData = 9218,
        kSupervisorInstance = 9219,
        kCurriculumStream = 9220,
    };

    IException(Code code, const QXString<char>& message) : m_code(code), m_message(message) {}

    Code code() const noexcept { return m_code; }
    const QXString<char>& message() const noexcept { return m_message; }

    // True when the code belongs to the family `base` (one of the ten family bases), or, for any other
    // argument, when it equals the argument.
    bool isA(Code base) const noexcept;

    // "IException: code(0x%0x), message: '%s'"
    QXString<char> toString() const;

private:
    Code m_code;
    QXString<char> m_message;
};
