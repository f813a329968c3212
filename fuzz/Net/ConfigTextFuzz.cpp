// Fuzz target for the readers of configuration text a user or an administrator writes: the preferences file
// (Platform::Preferences::parse, then the file presented as a configuration file, nested and flat, by
// QX::SystemPreferencesConfigFile) and "host:port" settings (NameService::parseHostPort). Nothing may throw
// but IException, and the preferences' text is stable: the text of what was read, read again, gives the same
// text.
//
// Input: one byte choosing the reader (0: preferences, 1: preferences as a nested configuration file, 2: the
// same flat, 3: host and port), then the text. Seeds: texts the preferences writer makes
// (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> config_text_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Net/Client/NameService.h"
#include "Platform/Preferences.h"
#include "Support/FuzzSupport.h"
#include "Utils/Config/SystemPreferencesConfigFile.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

char g_configTextFolder[] = "/tmp/config_text_fuzz_XXXXXX";

ByteString configTextInput(uint8_t selector, const std::string& text) {
    ByteString input(1, selector);
    input.append(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return input;
}

fuzzsupport::Seeds configTextSeeds() {
    using Platform::PreferenceDictionary;
    using Platform::PreferenceScalar;
    Platform::Preferences p("");
    p.setValue("Host", PreferenceScalar::string("example.org"));
    p.setValue("DoLogging", PreferenceScalar::boolean(false));
    p.setValue("Port", PreferenceScalar::number("8080"));
    p.setValue(" odd [key] ", PreferenceScalar::string("tab\there \"quoted\"\n"));
    p.setValue("Net.ProxyPort", PreferenceScalar::number("-2.5e3"));
    p.setValue("Network", PreferenceDictionary{{"NameServer", PreferenceScalar::string("ns.example:3100")},
                                               {"UseProxy", PreferenceScalar::boolean(true)},
                                               {"", PreferenceScalar::number("7")}});
    const std::string text = p.text();
    return {
        {"preferences", configTextInput(0, text)},
        {"nested", configTextInput(1, text)},
        {"flat", configTextInput(2, text)},
        {"host_port", configTextInput(3, "ns.example:3100")},
        {"host_only", configTextInput(3, "[::1]:80")},
    };
}

void readPreferences(const std::string& text) {
    Platform::Preferences p("");
    p.parse(text);
    const std::string first = p.text();
    p.parse(first);
    if (p.text() != first)
        __builtin_trap();
}

void readAsConfigFile(const std::string& text, bool flat) {
    const std::string path = Platform::Preferences::applicationFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    QX::SystemPreferencesConfigFile file(flat, false);
    file.reread();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(configTextSeeds);
    AppLog::setMaxLogLevel(-1);
    // The preferences file lives in a folder of this run's own, removed at exit.
    if (mkdtemp(g_configTextFolder)) {
        setenv("XDG_CONFIG_HOME", g_configTextFolder, 1);
        std::filesystem::create_directories(std::string(g_configTextFolder) + "/orrindal");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(g_configTextFolder, ignored);
        });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            readPreferences(text);
            break;
        case 1:
        case 2:
            readAsConfigFile(text, data[0] % 4 == 2);
            break;
        default: {
            QXString<char> host;
            unsigned short port = 0;
            NameService::parseHostPort(QXString<char>(text), host, port);
            Endpoint endpoint;
            NameService::parseHostPort(QXString<char>(text), endpoint);
            break;
        }
        }
    } catch (const IException&) {
    }
    return 0;
}
