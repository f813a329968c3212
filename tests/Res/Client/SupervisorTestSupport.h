// Helpers for the tests of the "Supervisor" client: the golden messages of
// tests/data/Res/supervisor_reference.py, a graph streaming that reads and writes a node as one text
// ("J:<name>" a join node, "G:<name>" an activity graph, anything else a plain node), a proxy that remembers
// the time-out of its last request, and a fixture with networking started and a recording server on
// 127.0.0.1.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "NetClient/AdminTestSupport.h"
#include "Res/Client/IResSuper.h"
#include "Supervisor/Api/ActivityGraph.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Values/IException.h"

namespace supervisortest {

class SupervisorGolden {
public:
    SupervisorGolden() {
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("Res/supervisor_reference.py")}));
        std::string name, hex;
        while (lines >> name >> hex)
            m_messages[name] = testsupport::bytes(hex);
    }
    const ByteString& operator[](const std::string& name) const {
        const auto it = m_messages.find(name);
        EXPECT_NE(it, m_messages.end()) << name;
        static const ByteString none;
        return it == m_messages.end() ? none : it->second;
    }
    static const SupervisorGolden& get() {
        static const SupervisorGolden golden;
        return golden;
    }

private:
    std::map<std::string, ByteString> m_messages;
};

class TextGraphStreams : public agapi::AGStreamService {
public:
    static CountedPointer<agapi::AGNode> make(const std::string& text) {
        const std::string name = text.size() > 2 ? text.substr(2) : std::string();
        if (text.rfind("J:", 0) == 0)
            return CountedPointer<agapi::AGNode>(new agapi::IJoinNode(name.c_str()));
        if (text.rfind("G:", 0) == 0)
            return CountedPointer<agapi::AGNode>(new agapi::IActivityGraph(name.c_str()));
        return CountedPointer<agapi::AGNode>(new agapi::AGNode(name.c_str()));
    }
    void streamIn(Request& r, const CountedPointer<agapi::AGNode>& root) override {
        const bool graph = dynamic_cast<agapi::IActivityGraph*>(root.get()) != nullptr;
        r << std::string(root->isJoin() ? "J:" : graph ? "G:" : "N:") + std::string(root->name());
    }
    void streamOut(Request& r, CountedPointer<agapi::AGNode>& root) override {
        std::string text;
        r >> text;
        root = make(text);
    }
    void streamOut(Storage& s, CountedPointer<agapi::AGNode>& root) override {
        std::string text;
        for (;;) {
            char c = 0;
            try {
                s.Read(&c, 1);
            } catch (const IException&) {
                break;
            }
            text.push_back(c);
        }
        root = make(text);
    }
};

// Remembers the time-out its last request carried when it was sent.
class RecordingSupervisor : public ISupervisor {
public:
    int lastTimeout = -99;

protected:
    void exchange(const Command& row, Request& r, bool timeoutSet) override {
        try {
            ISupervisor::exchange(row, r, timeoutSet);
        } catch (...) {
            lastTimeout = r.timeout();
            throw;
        }
        lastTimeout = r.timeout();
    }
};

class SupervisorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::shutdown();
        NetApp::resetSettings();
        NetApp::init();
        ASSERT_TRUE(NetApp::ready());
        agapi::AGStreamService::install(&m_graphs);
        proxy.useSpecificEndpoint(server.endpoint());
    }
    void TearDown() override {
        agapi::AGStreamService::install(nullptr);
        NetApp::shutdown();
        NetApp::resetSettings();
    }

    const ByteString& golden(const std::string& name) const { return SupervisorGolden::get()[name]; }
    // Answers `command` with the stored reply `reply`.
    void answer(const std::string& command, const std::string& reply) {
        server.answer(command, golden("reply_" + reply));
    }
    // The plain bytes of the last request of `command`.
    ByteString lastRequest(const std::string& command) {
        const auto all = server.received(command);
        return all.empty() ? ByteString() : all.back().plain;
    }

    admintest::SecurityServer server;
    RecordingSupervisor proxy;

private:
    TextGraphStreams m_graphs;
};

} // namespace supervisortest
