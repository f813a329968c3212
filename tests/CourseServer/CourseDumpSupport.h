// Reading the course server's dump and the thread messages the program's clients post, for the tests of the
// server's learner-facing interfaces.
//
//     EXPECT_EQ(courseclient::queryDump(m_server->dump(), "[o['version'] for o in d['cachedobjects']]"),
//     "[2]");
//
//     courseclient::PostedMessages posted({"EmailClient"});
//     ... EmailClient::instance()->retrieveNewHeaders();
//     const auto entry = posted.waitFor("NewHeaders");
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "TestSupport/Threads.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/IVariant.h"

namespace courseclient {

// Python's json module reads the dump (as `d`) and prints the value of `expression` over it as JSON with
// sorted keys, on one line.
inline std::string queryDump(const std::string& json, const std::string& expression) {
    const std::string file = testsupport::writeTempFile(json);
    std::string out =
        testsupport::runProgram({"/usr/bin/python3", "-c",
                                 "import json, sys\n"
                                 "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                 "print(json.dumps(eval(sys.argv[2], {}, {'d': d}), sort_keys=True))",
                                 file, expression});
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Records the thread messages of the classes named, posted to this thread's queue.
class PostedMessages {
public:
    struct Entry {
        std::string className;
        std::string command;
        IVariant argument;
    };

    explicit PostedMessages(std::initializer_list<const char*> classes) {
        IThreadMessage::ProcessQueue();
        for (const char* name : classes)
            m_handler.RegisterFor(UniqueString::Get(name));
    }

    // The messages recorded so far (the queue processed first), handed over.
    std::vector<Entry> take() {
        IThreadMessage::ProcessQueue();
        std::vector<Entry> out;
        out.swap(m_entries);
        return out;
    }
    // Processes the queue until a message of that command has come (30 s at most) and hands it over; the
    // messages recorded before it are dropped. Nothing when none came.
    std::optional<Entry> waitFor(const std::string& command) {
        std::optional<Entry> found;
        testsupport::waitFor([&] {
            IThreadMessage::ProcessQueue();
            for (size_t i = 0; i < m_entries.size(); ++i)
                if (m_entries[i].command == command) {
                    found = m_entries[i];
                    m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<long>(i) + 1);
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    void onMessage(const CountedPointer<IThreadMessage>& m) {
        m_entries.push_back(Entry{*m->className(), *m->messageName(), m->argument()});
    }

    std::vector<Entry> m_entries;
    IThreadMessageHandler<PostedMessages> m_handler{&PostedMessages::onMessage, this};
};

} // namespace courseclient
