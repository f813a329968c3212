// AppUpdateCheck: what start-up's update stage asks of the application's self-update check: start it, wait
// for it while showing its messages, read how it ended, and stop local peering before a relaunch. The update
// code installs its maker; until then the check made is the one of disabled updates, which ends at once with
// "versionOk".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Utils/Text/QXString.h"

namespace QX {
class ConfigChain;
}

class AppUpdateCheck {
public:
    enum State : int32_t {
        kInitialized = 0,
        kPrepare = 1,
        kDownload = 2,
        kStaging = 3,
        kComplete = 4,  // an update has been installed
        kVersionOk = 5, // no update needed, or updates disabled
        kManual = 6,    // an update exists but must be applied by hand
        kError = 7,
    };

    virtual ~AppUpdateCheck();
    // Starts the check as background work.
    virtual void Start() {}
    // Waits up to `seconds` for the check; true while it still runs. `message` gets its latest status text.
    virtual bool Wait(int /*seconds*/, QXString<char>& /*message*/) { return false; }
    virtual State getState() const { return kVersionOk; }
    // The configured action for an update that exists: 0 "update", 1 "soft", 2 "notify", 3 "ignore", 4
    // "fail".
    virtual int32_t getDefaultAction() const { return 0; }
    // The result of comparing the installed manifest with the new one (3 or more: the program must restart).
    virtual int32_t getManifestCompareResult() const { return 0; }
    virtual void StopPeering(bool /*wait*/) {}

    // A new check for the application's configuration.
    using Maker = std::function<std::unique_ptr<AppUpdateCheck>(QX::ConfigChain* config)>;
    static std::unique_ptr<AppUpdateCheck> create(QX::ConfigChain* config);
    // An empty maker puts the disabled check back.
    static void install(Maker maker);
};
