// Taking the network down in a test as the program does at its end or on a restart.
#pragma once

#include "Net/Transport/NetApp.h"
#include "NetClient/IAdmin.h"

namespace nettest {

// NetApp::shutdown deletes the network's clients. Users of them on other threads pause first and resume after
// (the engine's event log: once a test has installed it, it lives for the whole test program and uploads
// whenever the network is up), so that none is inside a client being deleted. With `loginClient`, the login
// client goes first.
inline void shutDownNetwork(bool loginClient = false) {
    const IAdmin::UsersPaused paused;
    if (loginClient)
        IAdmin::deinitialize();
    NetApp::shutdown();
}

} // namespace nettest
