// What the remote command connection's sources share (private to Remote/): the log statement of their
// messages, the quoting of a peer's text in the log, the decimal reading of count and size lines, and the
// lookup of the pack store of the default search path.
#pragma once

#include "Res/Packs/PackStore.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

#define REMOTE_LOG(level, function, text) QX_LOG(level, "RT", "RemoteConnect", function, text)

class LocalStore;

namespace remoteconnect {

// A peer's text as the log shows it: at most 256 bytes ("..." after a longer one), control characters as "?".
QXString<char> forLog(const QXString<char>& text);
// Leading white space and a sign allowed, reading stops at the first other character; no digits give 0.
// Clamped to the 32-bit range.
long readDecimal(const QXString<char>& text);
// Without white space at either end.
QXString<char> trimmed(const QXString<char>& text);
// The pack store of the default search path's chain, or null ("Could not get pack store chain" or "NULL
// pack store" logged as errors, under `function`).
CountedPointer<PackStore> packStoreOfDefaultPath(const char* function);
// The pack store's local store of pack files, or null (logged as "NULL pack file store").
LocalStore* packFileStore(PackStore& packStore);

} // namespace remoteconnect
