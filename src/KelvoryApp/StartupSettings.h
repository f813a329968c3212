// StartupSettings: start-up's one reader of the settings that modules built and tested on their own take from
// the configuration. Each value is checked before it is handed to its module; a value that does not decode is
// logged (warning, with its section and key, never with the value of a key) and the module keeps its default.
// Start-up never stops for a bad value.
//
//   Stage "application object and logging":  the folder "addLogFile" makes its files in (the cache folder's
//                                            log folder) and "AppConfig" "LogCollectors".
//   Stage "network", before it starts:       "Network" "PeerGroupKey", "NetSecurityPublicKey" and the keys
//                                            of the program's own enciphered files (key settings: login
//                                            cache, cached objects, learner log, remembered password; each
//                                            keeps its built-in value unless configured), "AppConfig"
//                                            "RequestServerCommands",
//                                            "AllowLegacyKeyNegotiation" and "DownloadPublishHosts".
//
// docs/settings.md lists every setting the program reads.
#pragma once

#include <optional>
#include <vector>

#include "Net/Transport/HostList.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

class AConfigFile;

namespace StartupSettings {

// Where a checked value failed: one entry per setting that was present and refused.
struct Refusal {
    QXString<char> section;
    QXString<char> key;
    QXString<char> why;
};
using Refusals = std::vector<Refusal>;

// Hands the logging settings to the remote log control; `logFolder` is made (owner only) when missing.
Refusals applyLogging(const AConfigFile& config, const QXString<char>& logFolder);
// Hands the network's settings to their modules. Runs before the network starts and before any cipher reads
// its key.
Refusals applyNetwork(const AConfigFile& config);

// The decoders, each empty for a value that is present but not acceptable.
// A key: a blob, or hexadecimal text (two digits a byte, blanks around it ignored); `length` 0 takes any
// non-empty length.
std::optional<ByteString> decodeKey(const IVariant& value, size_t length);
// A public key: a key (as above) that loads as an X.509 SubjectPublicKeyInfo RSA key.
std::optional<ByteString> decodePublicKey(const IVariant& value);
// A truth value: a boolean, an integer 0 or 1, or text starting with one of "YyTt1" (true) or "NnFf0"
// (false).
std::optional<bool> decodeBool(const IVariant& value);
// A host list: every entry a host name that resolves or a dotted address, with an optional "/prefix".
std::optional<HostList> decodeHosts(const IVariant& value);
// Command names separated by commas or blanks: letters, digits and "_" only.
std::optional<QXString<char>> decodeCommandList(const IVariant& value);

} // namespace StartupSettings
