// ILogMgr: a small log facility beside AppLog, sharing nothing with it: a fixed table of 30 numbered
// channels, each with a name, a prefix, a highest level and a destination (the system log or a file of its
// own), written to with printf-style calls. The process has one, `Logger`. Also getBlankString, the
// indentation of dumps.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// Where a channel writes. 3 is not used and discards output like DestNone.
enum LogDestination_t : int32_t {
    DestNone = 0,             // output discarded
    DestDebugOutput = 1,      // the system log (OS_OutputDebugString)
    DestFile = 2,             // the channel's own file
    DestDebugOutputPlain = 4, // the system log, without the prefix
};

// One channel.
struct ILogEntryDef {
    static constexpr int kPrefixSize = 11; // at most 10 characters and the NUL
    static constexpr int kNameSize = 20;   // at most 19 characters and the NUL

    // Empties name and prefix, then copies each that fits (a longer text leaves its field empty; null counts
    // as empty). Closes any file the channel has open. For DestFile, creates or empties the file at `path`
    // and opens it for writing; when that fails (or `path` is null) the destination becomes DestDebugOutput.
    // Level and active flag are left as they are.
    void Set(const char* name, const char* prefix, LogDestination_t destination, const char* path);

    LogDestination_t destination = DestNone;
    int32_t level = 0;    // the highest message level the channel passes
    FILE* file = nullptr; // open only while the destination is DestFile
    char prefix[kPrefixSize] = {};
    char name[kNameSize] = {};
    bool active = false; // set when the channel was added
};

class ILogMgr {
public:
    static constexpr int kEntryCount = 30;

    // Enabled, every channel inactive, discarding, level 0, without file, name or prefix. Constant
    // initialisation: the global manager works from the start of static initialisation on.
    constexpr ILogMgr() = default;
    // Closes every channel's file and points every channel at the system log, so that messages written
    // while the process goes down still go somewhere.
    ~ILogMgr();
    ILogMgr(const ILogMgr&) = delete;
    ILogMgr& operator=(const ILogMgr&) = delete;

    // Sets up channel `index` (0 to 29) as ILogEntryDef::Set does and marks it active; false, nothing
    // changed, for another number.
    bool AddEntry(int index, const char* name, const char* prefix, LogDestination_t destination,
                  const char* path);

    // The channel with that number, or null outside 0 to 29. The fields may be read; change them through the
    // manager, which serialises changes with writing (a file is never closed under a writing thread).
    ILogEntryDef* GetEntry(int index);
    const ILogEntryDef* GetEntry(int index) const;

    // Sets a channel's highest level; numbers outside 0 to 29 are ignored.
    void SetLevel(int index, int level);

    // Writes one message to channel `index`: nothing when the manager is disabled, the channel inactive or
    // `level` above the channel's level. The text is the channel's prefix (not for DestDebugOutputPlain nor
    // an empty format), the formatted message (cut to fit 4,096 bytes in all; a formatting error drops it)
    // and a newline. A file channel whose write or flush fails closes its file and discards from then on.
    void OutputMsg(int level, int index, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The same with the arguments of a variadic caller.
    void OutputMsgV(int level, int index, const char* format, va_list arguments)
        __attribute__((format(printf, 4, 0)));

    // Writing happens only while this is true (from static initialisation on).
    bool m_enabled = true;

private:
    ILogEntryDef m_entries[kEntryCount] = {};
};

// The process's log manager.
extern ILogMgr Logger;

// The release log: a printf-style message at `level` to channel 14 of the process's log manager. (The audio
// engine keeps its own QXAudio::LOG_REL, which does the same inside its namespace.)
void LOG_REL(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A constant text of `n` blanks for n from 0 to 12; thirteen blanks for any other n.
const char* getBlankString(int n);
