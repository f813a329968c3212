// A system bus of a test's own (dbus-daemon with tests/data/TestSupport/system_bus.conf, listening on a
// socket in the test's folder) and, on it, a stand-in login manager (tests/data/TestSupport/login_standin.py)
// that hands out sleep locks, says when they are released and announces sleep and wake when told. A program
// finds the bus through DBUS_SYSTEM_BUS_ADDRESS = address(). Both processes end with the object.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"

namespace testsupport {

class StandInLogin {
public:
    // `withManager` false: the bus alone, with no login manager on it.
    explicit StandInLogin(const std::string& folder, bool withManager = true) {
        std::ifstream in(dataPath("TestSupport/system_bus.conf"));
        std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        config = std::regex_replace(config, std::regex("@SOCKET@"), folder + "/system_bus_socket");
        const std::string configPath = folder + "/system_bus.conf";
        std::ofstream(configPath) << config;
        m_bus = std::make_unique<PipedProcess>(std::vector<std::string>{
            "dbus-daemon", "--config-file=" + configPath, "--nofork", "--print-address"});
        std::string& printed = m_bus->received;
        if (!m_bus->readUntil([](const std::string& text) { return text.find('\n') != std::string::npos; },
                              std::chrono::seconds(60)))
            return;
        m_address = printed.substr(0, printed.find('\n'));
        if (!withManager) {
            m_ok = true;
            return;
        }
        m_manager = std::make_unique<PipedProcess>(
            std::vector<std::string>{"/usr/bin/python3", dataPath("TestSupport/login_standin.py"), m_address},
            PipedProcess::Errors::WithOutput);
        m_ok = waitFor("ready", 60);
    }
    ~StandInLogin() {
        // The stand-in ends with its input; the bus is told to end (it ignores its input).
        m_manager.reset();
        if (m_bus && m_bus->pid() > 0)
            kill(m_bus->pid(), SIGTERM);
    }
    StandInLogin(const StandInLogin&) = delete;
    StandInLogin& operator=(const StandInLogin&) = delete;

    bool ok() const { return m_ok; }
    const std::string& address() const { return m_address; }

    // PrepareForSleep(true) and PrepareForSleep(false) on the bus.
    void announceSleep() { m_manager->send("sleep\n"); }
    void announceWake() { m_manager->send("wake\n"); }
    // SessionRemoved(id, its object path) on the bus: the desktop session of that id ended.
    void removeSession(const std::string& id) { m_manager->send("remove " + id + "\n"); }
    // Asks for a "held <count>" line with the number of locks held now.
    void askHeld() { m_manager->send("held\n"); }

    // Waits until the report holds `text` `times` times; false when the time runs out first.
    bool waitFor(const std::string& text, double seconds, int times = 1) {
        if (!m_manager)
            return false;
        return m_manager->readUntil([&](const std::string& seen) { return count(seen, text) >= times; },
                                    std::chrono::milliseconds(long(seconds * 1000)));
    }
    // What the stand-in reported so far (see login_standin.py).
    const std::string& report() const {
        static const std::string none;
        return m_manager ? m_manager->received : none;
    }
    int count(const std::string& text) const { return count(report(), text); }

private:
    static int count(const std::string& seen, const std::string& text) {
        return int(occurrences(seen, text));
    }

    std::unique_ptr<PipedProcess> m_bus;
    std::unique_ptr<PipedProcess> m_manager;
    std::string m_address;
    bool m_ok = false;
};

} // namespace testsupport
