// A node program of the peer tests (PeerGroup/Node, Res/Node: group and store nodes in processes of their
// own) on a host of a test's local network (TestSupport/World/NetNamespace.h: NetLan): a namespace of its own
// at <subnet>.<host>, the program started there with its arguments and talked to by lines, a command on its
// input and the answer on the line that begins with the command's word.
//
//     testsupport::NetLan lan("10.0.0");
//     peergrouptest::NodeHost h10(lan, 10);
//     ASSERT_TRUE(h10.ok()) << lan.why();
//     h10.start({nodeProgram("LocalGroupNode"), key, group, h10.address(), ...});
//     EXPECT_EQ(h10.ask("state"), "state 0 3 10.0.0.10");
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/PipedProcess.h"
#include "TestSupport/Threads.h"
#include "TestSupport/World/NetNamespace.h"

namespace peergrouptest {

// A node program built beside the test program (PeerGroupNode, LocalGroupNode, PeerStoreNode, ...).
inline std::string nodeProgram(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Polls `condition` (every 50 ms: a condition may ask a node) until it holds, up to `seconds`.
inline bool untilTrue(const std::function<bool()>& condition, int seconds = 30) {
    return testsupport::waitFor(condition, std::chrono::seconds(seconds), std::chrono::milliseconds(50));
}

class NodeHost {
public:
    NodeHost(testsupport::NetLan& lan, int host, const std::string& subnet)
        : m_address(subnet + "." + std::to_string(host)), m_namespace(lan.add(m_address, host)) {}
    bool ok() const { return m_namespace != nullptr; }
    const std::string& address() const { return m_address; }

    // Starts the node program (its arguments) in the host's namespace and waits for its "ready" line.
    void start(const std::vector<std::string>& command,
               std::chrono::seconds limit = std::chrono::seconds(60)) {
        m_node = std::make_unique<testsupport::PipedProcess>(m_namespace->command(command),
                                                             testsupport::PipedProcess::Errors::WithOutput);
        EXPECT_FALSE(line("ready", limit).empty()) << m_address;
    }
    // Sends a command; the answer line, which begins with the command's first word.
    std::string ask(const std::string& command, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return askFor(command, command.substr(0, command.find(' ')), limit);
    }
    // Sends a command whose answer line begins with another word (`answer`); that line.
    std::string askFor(const std::string& command, const std::string& answer,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
        m_node->send(command + "\n");
        return line(answer + " ", limit);
    }
    // The number that ends the answer to a command; -1 when there is none.
    int number(const std::string& command) {
        const std::string answer = ask(command);
        const size_t space = answer.rfind(' ');
        return space == std::string::npos ? -1 : std::stoi(answer.substr(space + 1));
    }
    void kill() {
        ::kill(m_node->pid(), SIGKILL);
        m_node.reset();
    }
    void stop() {
        if (m_node)
            m_node->send("quit\n");
        m_node.reset();
    }

private:
    std::string line(const std::string& marker, std::chrono::seconds limit) {
        return m_node->nextLine(marker, limit, true);
    }

    std::string m_address;
    testsupport::NetNamespace* m_namespace;
    std::unique_ptr<testsupport::PipedProcess> m_node;
};

// A program of the test beside the nodes (the Python neighbours that capture and forge datagrams): commands in,
// every output line kept.
class Neighbour {
public:
    explicit Neighbour(const std::vector<std::string>& args)
        : m_process(args, testsupport::PipedProcess::Errors::WithOutput) {}
    void send(const std::string& line) { m_process.send(line + "\n"); }
    // Waits for the next line containing `marker`; every line read is kept. "" on time-out.
    std::string waitFor(const std::string& marker, int seconds = 60) {
        std::string found;
        m_process.readUntil(
            [&](std::string& received) {
                for (size_t end; (end = received.find('\n')) != std::string::npos;) {
                    m_lines.push_back(received.substr(0, end));
                    received.erase(0, end + 1);
                    if (found.empty() && m_lines.back().find(marker) != std::string::npos) {
                        found = m_lines.back();
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(seconds));
        return found;
    }
    // Sends a command and waits until it was carried out.
    void command(const std::string& line) {
        send(line);
        EXPECT_FALSE(waitFor("SENT").empty()) << line;
    }
    // Like waitFor, but a line read since `from` counts too: the answer to a command can come before the
    // command's "SENT" (the neighbour prints from its receiving thread and its command thread in either
    // order), and then the wait for "SENT" has read it already.
    std::string waitSince(size_t from, const std::string& marker) {
        for (size_t i = from; i < m_lines.size(); ++i)
            if (m_lines[i].find(marker) != std::string::npos)
                return m_lines[i];
        return waitFor(marker);
    }
    size_t mark() const { return m_lines.size(); }
    const std::vector<std::string>& lines() const { return m_lines; }
    // The lines read since `from` that contain `part`.
    std::vector<std::string> since(size_t from, const std::string& part) const {
        std::vector<std::string> out;
        for (size_t i = from; i < m_lines.size(); ++i)
            if (m_lines[i].find(part) != std::string::npos)
                out.push_back(m_lines[i]);
        return out;
    }

private:
    testsupport::PipedProcess m_process;
    std::vector<std::string> m_lines;
};

} // namespace peergrouptest
