// Events and their queue: the constructors' fields, the outside-the-window mark, first-in first-out order,
// and who destroys an event (the queue on flush and destruction, the consumer after Remove).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Events/IEventQueue.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"

namespace eventqueuetest {

// Notes the id of its event when the event is destroyed.
class DeathNote : public IEventAttachment {
public:
    DeathNote(std::vector<int>& gone, int id) : m_gone(gone), m_id(id) {}
    ~DeathNote() override { m_gone.push_back(m_id); }

private:
    std::vector<int>& m_gone;
    int m_id;
};

IEvent* makeNotedEvent(std::vector<int>& gone, int id) {
    auto* event = new IEvent(IEvent::kButtonPressed, IEvent::kSubtypeKeyboard, id, 0, false, 0, 0);
    event->m_attachment = std::make_unique<DeathNote>(gone, id);
    return event;
}

TEST(IEvent, ConstructorsFillTheFields) {
    IEvent plain;
    EXPECT_EQ(plain.m_type, 0);
    EXPECT_EQ(plain.m_subtype, IEvent::kSubtypeKeyboard);
    EXPECT_EQ(plain.m_modifiers, 0u);
    EXPECT_EQ(plain.m_key, 0);
    EXPECT_TRUE(plain.m_hardwareEvent);
    EXPECT_FALSE(plain.m_repeat);
    EXPECT_EQ(plain.m_attachment, nullptr);

    IEvent key(IEvent::kButtonReleased, IEvent::kSubtypeKeyboard, 69, 0xFFFF, true, 5, 6);
    EXPECT_EQ(key.m_type, 1);
    EXPECT_EQ(key.m_key, 69);
    EXPECT_EQ(key.m_modifiers, 0xFFFFu);
    EXPECT_TRUE(key.m_repeat);
    EXPECT_EQ(key.m_x, 5);
    EXPECT_EQ(key.m_y, 6);

    IEvent move(IEvent::kSubtypeTouch, -3, 7, 4ul);
    EXPECT_EQ(move.m_type, IEvent::kPointerMoved);
    EXPECT_EQ(move.m_subtype, IEvent::kSubtypeTouch);
    EXPECT_EQ(move.m_key, 0);
    EXPECT_EQ(move.m_modifiers, 4u);
    EXPECT_GE(move.m_timeStamp, key.m_timeStamp);
}

TEST(IEvent, OutsideOfWindowWhenEitherCoordinateIsTheMark) {
    const struct {
        int x, y;
        bool outside;
    } cases[] = {
        {-10000, 5, true}, {5, -10000, true}, {-10000, -10000, true}, {0, 0, false}, {-9999, -10001, false}};
    for (const auto& c : cases) {
        IEvent event(IEvent::kSubtypeMouse, c.x, c.y, 0ul);
        EXPECT_EQ(event.IsEventOutsideOfWindow(), c.outside) << c.x << "," << c.y;
    }
}

TEST(IEvent, KeyStateComesFromTheRuntime) {
    struct HeldKeys : NodeRuntimeHost {
        bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
        IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
            return {};
        }
        IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                              bool) override {
            return {};
        }
        void NodeInputDisabled(ISceneGNode*) override {}
        bool IsKeyPressed(int32_t key) override { return key == 1; }
    } host;
    IEvent event;
    EXPECT_FALSE(event.IsKeyPressed(1)) << "no runtime: nothing is held";
    NodeRuntimeHost::install(&host);
    EXPECT_TRUE(event.IsKeyPressed(1));
    EXPECT_FALSE(event.IsKeyPressed(2));
    NodeRuntimeHost::install(nullptr);
}

TEST(IEventQueue, FirstInFirstOutAndTheConsumerOwnsWhatItRemoves) {
    std::vector<int> gone;
    {
        IEventQueue queue(2);
        EXPECT_EQ(queue.Get(), nullptr);
        EXPECT_EQ(queue.Remove(), nullptr);
        queue.FlushEvents();
        for (int id = 1; id <= 5; ++id)
            EXPECT_TRUE(queue.HandleEvent(makeNotedEvent(gone, id)));
        EXPECT_EQ(queue.GetNumber(), 5) << "more than the room asked for";
        EXPECT_TRUE(queue.HandleEvent(nullptr));
        EXPECT_EQ(queue.GetNumber(), 5);

        ASSERT_NE(queue.Get(), nullptr);
        EXPECT_EQ(queue.Get()->m_key, 1);
        EXPECT_EQ(queue.GetNumber(), 5) << "Get leaves the event queued";
        std::unique_ptr<IEvent> first(queue.Remove());
        std::unique_ptr<IEvent> second(queue.Remove());
        EXPECT_EQ(first->m_key, 1);
        EXPECT_EQ(second->m_key, 2);
        EXPECT_TRUE(gone.empty());
        first.reset();
        EXPECT_EQ(gone, std::vector<int>{1});

        std::unique_ptr<IEvent> third(queue.Remove());
        queue.FlushEvents();
        EXPECT_EQ(queue.GetNumber(), 0);
        EXPECT_EQ(gone, (std::vector<int>{1, 4, 5})) << "flush destroys what is queued, oldest first";
        EXPECT_EQ(third->m_key, 3);

        queue.HandleEvent(makeNotedEvent(gone, 6));
        queue.HandleEvent(makeNotedEvent(gone, 7));
    }
    // The removed events go first (declared after the queue), then the queue destroys what it still holds.
    EXPECT_EQ(gone, (std::vector<int>{1, 4, 5, 3, 2, 6, 7}));
}

// What became of queued events, by their positions: queued while any is in the queue, taken once the drain
// took them all, dropped when a flush destroyed any of them (a new desktop scene drops the old one's input);
// an event that is not queued takes no position.
TEST(IEventQueue, PositionsTellWhatBecameOfTheEvents) {
    std::vector<int> gone;
    IEventQueue queue(4);
    EXPECT_EQ(queue.NextPosition(), 0u);
    queue.HandleEvent(nullptr);
    EXPECT_EQ(queue.NextPosition(), 0u);
    for (int id : {1, 2, 3})
        queue.HandleEvent(makeNotedEvent(gone, id));
    EXPECT_EQ(queue.NextPosition(), 3u);
    EXPECT_EQ(queue.FateOf(0, 3), IEventQueue::Fate::kQueued);
    delete queue.Remove();
    delete queue.Remove();
    EXPECT_EQ(queue.FateOf(0, 2), IEventQueue::Fate::kTaken);
    EXPECT_EQ(queue.FateOf(0, 3), IEventQueue::Fate::kQueued);
    delete queue.Remove();
    EXPECT_EQ(queue.FateOf(0, 3), IEventQueue::Fate::kTaken);
    // Two more, the first taken, then a flush: the pair is dropped, the first alone was taken.
    for (int id : {4, 5})
        queue.HandleEvent(makeNotedEvent(gone, id));
    delete queue.Remove();
    queue.FlushEvents();
    EXPECT_EQ(queue.FateOf(3, 4), IEventQueue::Fate::kTaken);
    EXPECT_EQ(queue.FateOf(3, 5), IEventQueue::Fate::kDropped);
    EXPECT_EQ(queue.FateOf(4, 5), IEventQueue::Fate::kDropped);
    EXPECT_EQ(queue.FateOf(0, 3), IEventQueue::Fate::kTaken);
    // Positions go on after a flush; nothing queued since is dropped by it.
    queue.HandleEvent(makeNotedEvent(gone, 6));
    EXPECT_EQ(queue.NextPosition(), 6u);
    delete queue.Remove();
    EXPECT_EQ(queue.FateOf(5, 6), IEventQueue::Fate::kTaken);
    EXPECT_EQ(queue.FateOf(6, 6), IEventQueue::Fate::kTaken);
}

} // namespace eventqueuetest
