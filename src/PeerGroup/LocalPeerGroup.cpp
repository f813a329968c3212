#include "PeerGroup/LocalPeerGroup.h"

#include "Utils/Config/AConfigFile.h"
#include "Utils/Values/IVariant.h"

bool LocalPeerGroup::getGroupName(QXString<char>& out, const AConfigFile& config,
                                  const QXString<char>& defaultName) {
    const QXString<char> configured =
        config.findValue("Network", "LocalPeerGroupName", IVariant(), false).toString();
    if (!configured.empty()) {
        out = configured;
        return true;
    }
    out = defaultName;
    return false;
}
