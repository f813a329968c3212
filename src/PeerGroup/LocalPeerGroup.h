// LocalPeerGroup: the installations on the local network that share assets. So far the configured group name.
#pragma once

#include "Utils/Text/QXString.h"

class AConfigFile;

class LocalPeerGroup {
public:
    // The group name configured in "Network" / "LocalPeerGroupName", or `defaultName` when none is (Linux has
    // no user default domain to fall back on). True when a configured name was found.
    static bool getGroupName(QXString<char>& out, const AConfigFile& config,
                             const QXString<char>& defaultName);
};
