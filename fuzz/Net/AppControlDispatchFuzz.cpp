// Fuzz target for the "AppControl" commands: the first byte picks a command (the twelve and one unknown
// name), the rest is the request's value bytes as a tool sent them. dispatch reads the arguments and runs the
// command; only an IException may escape. File destinations are made in a folder of this run and removed,
// and every destination is removed after each input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Net/Server/AppControl.h"
#include "Net/Wire/Request.h"
#include "Support/FuzzSupport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kAppControlFuzzCommands[] = {
    "addCtxLogFile", "addCtxLogDbg", "addCtxLogNet", "delCtxLog", "addLogFile",   "addLogDbg",    "addLogNet",
    "delMainLog",    "clearLog",     "maxLvl",       "metrics",   "clearMetrics", "noSuchCommand"};

const std::filesystem::path& appControlFuzzFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = fuzzsupport::makeTempFolder("appcontrol-fuzz-");
        AppControl_i::logFolder(p.string());
        return p;
    }();
    return folder;
}

void appControlFuzzPut32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::filesystem::path& folder = appControlFuzzFolder();
    const char* command = kAppControlFuzzCommands[data[0] % (sizeof kAppControlFuzzCommands /
                                                             sizeof kAppControlFuzzCommands[0])];
    // A little-endian message without a reply: header, names, then the fuzzed values.
    const std::string iface = "AppControl";
    const size_t commandLength = std::strlen(command);
    std::string message = "QX";
    message.push_back('\1');
    message.push_back('\0');
    appControlFuzzPut32(message, static_cast<uint32_t>(16 + iface.size() + commandLength + size - 1));
    appControlFuzzPut32(message, static_cast<uint32_t>(iface.size()));
    appControlFuzzPut32(message, static_cast<uint32_t>(commandLength));
    message += iface;
    message.append(command, commandLength);
    message.append(reinterpret_cast<const char*>(data + 1), size - 1);

    AppControl_i control;
    try {
        Request request("AppControl", command);
        MemStorage stored(ByteString(reinterpret_cast<const unsigned char*>(message.data()), message.size()),
                          false);
        request.construct(stored, ByteOrder(ByteOrder::sm_hostByteOrder));
        control.dispatch(request);
    } catch (const IException&) {
    }
    AppLog::clearLoggers(AppLog::AllLoggers, "");
    AppLog::setMaxLogLevel(8);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return 0;
}
