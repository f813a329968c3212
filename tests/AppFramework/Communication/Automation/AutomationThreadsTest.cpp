// The automation manager's element list and runtime-event mailbox under two threads: a connection-like
// thread looks controls up and reads their records (holding the manager's mutex while it uses them, as the
// automation server does) and finds and clears runtime events, while the main thread rebuilds the list
// frame after frame, the list changing every time, and queues events. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AutomationFakes.h"

namespace automationthreadstest {

using automationfakes::AutomationStage;
using automationfakes::makeBox;

TEST(AutomationThreads, LookupsMeetRebuildsWithoutARace) {
    AutomationStage stage;
    UIScreenComponent* panel = stage.add(makeBox("Panel", tRect<float>(0, 0, 400, 300)));
    stage.addButton("Blink", tRect<float>(10, 10, 61, 41), panel);
    stage.addButton("Blink", tRect<float>(100, 10, 161, 41), panel);
    stage.addButton("Steady", tRect<float>(500, 10, 561, 41));
    ASSERT_TRUE(stage.frame());
    AutomationMgr& manager = stage.manager();

    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0};
    std::atomic<int> seenBlink{0};
    std::atomic<int> badRecords{0};
    std::atomic<int> eventsTaken{0};
    std::thread reader([&] {
        while (!stop.load()) {
            {
                QX::MutexLock hold(manager.GetMutex());
                const uint32_t id = manager.FindControlIDByName(QXString<char>("Blink"));
                if (IAutomationMgr::InteractableButton* button = id != 0 ? manager.FindButton(id) : nullptr) {
                    ++seenBlink;
                    // The record stays whole while the mutex is held.
                    if (button->m_name != QXString<char>("Blink") ||
                        button->m_rect.right - button->m_rect.left != 51)
                        ++badRecords;
                }
                const QXString<char> ids = manager.FindControlIDsByName(QXString<char>("Blink"));
                if (ids != QXString<char>("0") && manager.determineIDs(QXString<char>("Blink"), id).empty())
                    ++badRecords;
                if (manager.FindControlIDByName(QXString<char>("Steady")) == 0)
                    ++badRecords;
            }
            IAutomationMgr::RuntimeEvent event;
            if (manager.FindRuntimeEvent(IAutomationMgr::kScriptErrorEvent, event)) {
                manager.ClearRuntimeEvents(IAutomationMgr::kScriptErrorEvent);
                ++eventsTaken;
            }
            ++lookups;
        }
    });

    // Each frame shows or hides the panel, so every rebuild replaces the list.
    int changed = 0;
    for (int frame = 0; frame < 200; ++frame) {
        panel->SetVisible(frame % 2 == 1);
        changed += stage.frame() ? 1 : 0;
        manager.AddRuntimeEvent(IAutomationMgr::kScriptErrorEvent, QXString<char>("error"));
    }
    // The reader has had its turns (waited for, never slept on).
    while (lookups.load() < 50 || eventsTaken.load() == 0)
        std::this_thread::yield();
    stop = true;
    reader.join();

    EXPECT_EQ(changed, 200);
    EXPECT_EQ(badRecords.load(), 0);
    EXPECT_GT(lookups.load(), 0);
}

} // namespace automationthreadstest
