// Timeline events: the list's ordered insertion, timing changes, sequence numbers and the detailed order,
// deep copies with links, the factory's kind table, and event-list records of every version written by an
// independent script (read, written back, damaged).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace timelineeventtest {

using pintestnodes::ValueNode;

// Makes an event that belongs to the caller until it is added to an owning list.
timelineEvent* marker(int start) {
    auto* e = new TLEvent_Marker();
    e->SetStartTime(start);
    return e;
}

// Returns a copy of the pointers, so comparisons check the identity of the events and not just
// equal start times.
std::vector<timelineEvent*> order(const TLEventList& list) {
    return list.events();
}

TEST(TimelineEventList, AddKeepsInsertionOrderAtEqualStarts) {
    TLEventList list;
    timelineEvent* a = marker(100);
    timelineEvent* b = marker(50);
    timelineEvent* c = marker(100);
    timelineEvent* d = marker(0);
    timelineEvent* e = marker(100);
    for (timelineEvent* x : {a, b, c, d, e})
        list.Add(x);
    // Adding 100, 50, 100, 0, 100 sorts by start and puts a newcomer behind those with the same
    // start, so a, c and e keep their order. Sequence numbers follow the calls to Add instead of
    // the position: a has number 0 but stands third.
    EXPECT_EQ(order(list), (std::vector<timelineEvent*>{d, b, a, c, e}));
    EXPECT_EQ(a->GetSequence(), 0);
    EXPECT_EQ(e->GetSequence(), 4);

    // A new timing puts the event after those of its new start time; it keeps its sequence number, so a
    // later re-sort by the light order still places it by it.
    list.ChangeTiming(a, TLTiming{50, 20});
    // Moved from 100 to 50, a lands right behind b, which is where it already stood. The order
    // therefore looks unchanged, and the start and duration below prove that the change was made.
    EXPECT_EQ(order(list), (std::vector<timelineEvent*>{d, b, a, c, e}));
    EXPECT_EQ(a->GetStartTime(), 50);
    EXPECT_EQ(a->GetStoredDuration(), 20);
    EXPECT_EQ(a->GetSequence(), 0);
    list.ChangeTiming(b, TLTiming{100, -1});
    // At its new start of 100, b goes behind c and e although its number 1 is lower than their 2
    // and 4.
    EXPECT_EQ(order(list), (std::vector<timelineEvent*>{d, a, c, e, b}));
    EXPECT_EQ(b->GetSequence(), 1);
}

TEST(TimelineEventList, InsertEventsNumbersByPositionAndBorrows) {
    TLEventList first, second;
    timelineEvent* a = marker(300);
    timelineEvent* b = marker(100);
    timelineEvent* c = marker(100);
    first.Add(a);
    first.Add(b);
    second.Add(c);
    // A borrowing list, declared after the two owners and so destroyed before them; its pointers
    // cannot outlive the events.
    TLEventList master(false);
    // With true the events are appended as they come and numbered by position. The numbers are
    // written into the shared events: b had 1 and a had 0 from Add, and now b has 0 and a has 1.
    master.InsertEvents(first, true);
    master.InsertEvents(second, true);
    EXPECT_EQ(order(master), (std::vector<timelineEvent*>{b, a, c}));
    EXPECT_EQ(b->GetSequence(), 0);
    EXPECT_EQ(a->GetSequence(), 1);
    EXPECT_EQ(c->GetSequence(), 2);
    master.sortDetailed();
    // The detailed sort goes by start time first and then by number, so c with start 100 and
    // number 2 comes after b and before a.
    EXPECT_EQ(order(master), (std::vector<timelineEvent*>{b, c, a}));
    master.RemoveAll(); // borrowing: the events stay with their lists
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(a->GetStartTime(), 300);

    TLEventList sorted(false);
    // With false each event is placed by its start time right away, so c gets between b and a
    // without a separate sort.
    sorted.InsertEvents(first, false);
    sorted.InsertEvents(second, false);
    EXPECT_EQ(order(sorted), (std::vector<timelineEvent*>{b, c, a}));
    sorted.RemoveAll();
}

TEST(TimelineEventList, OrdersRefuseNullEvents) {
    // No list takes this event, so the test has to free it itself.
    std::unique_ptr<timelineEvent> a(marker(0));
    EXPECT_FALSE(compareLite(nullptr, a.get()));
    EXPECT_FALSE(compareLite(a.get(), nullptr));
    EXPECT_FALSE(compareDetailed(nullptr, a.get()));
    // Sorting needs a strict order, in which an event does not come before itself; otherwise
    // std::sort has undefined behaviour.
    EXPECT_FALSE(compareDetailed(a.get(), a.get()));
}

// Indexer events (ActiveIndex through a dynamic pin) come after the others at equal start times.
TEST(TimelineEventList, DetailedOrderPutsIndexersLast) {
    ISceneGraphFactory factory;
    FileBase file("Scene");
    auto* node = new ValueNode("actor");
    file.InsertChild(node, -1);
    // The two pins differ in the dynamic flag, which decides whether an index change through them
    // makes an indexer event.
    pintestnodes::addPin(*node, "ActiveIndex", &g_PropDef_ActiveIndex, IPin::kDynamic);
    pintestnodes::addPin(*node, "StaticIndex", &g_PropDef_ActiveAudioIndex, 0);
    INodeRef ref(node);

    // Added first, so insertion order alone would put it ahead of the others at 100; the expected
    // last place comes from the indexer rule.
    auto* indexer = new TLEvent_PropChange(ref, 100);
    indexer->AddProp(pintestnodes::U("ActiveIndex"), &g_PropDef_ActiveIndex, IVariant(1));
    auto* staticPin = new TLEvent_PropChange(ref, 100);
    staticPin->AddProp(pintestnodes::U("StaticIndex"), &g_PropDef_ActiveAudioIndex, IVariant(1));
    auto* plain = new TLEvent_PropChange(ref, 100);
    // No pin name is given here, the other way for an event not to be an indexer.
    plain->AddProp(nullptr, &g_PropDef_LocationY, IVariant(2.0f));
    // Also an index change through the dynamic pin, but at 50: the start time outranks the indexer
    // rule, so it still comes first.
    auto* early = new TLEvent_PropChange(ref, 50);
    early->AddProp(pintestnodes::U("ActiveIndex"), &g_PropDef_ActiveIndex, IVariant(0));

    TLEventList owner;
    for (timelineEvent* e : std::vector<timelineEvent*>{indexer, staticPin, plain, early})
        owner.Add(e);
    TLEventList master(false);
    master.InsertEvents(owner, true);
    master.sortDetailed();
    EXPECT_TRUE(indexer->IsIndexer());
    EXPECT_FALSE(staticPin->IsIndexer());
    EXPECT_FALSE(plain->IsIndexer());
    EXPECT_EQ(order(master), (std::vector<timelineEvent*>{early, staticPin, plain, indexer}));
}

TEST(TimelineEventList, CopiesLinkTheirClones) {
    TLEventList source;
    auto* pin = new TLEvent_PinConnection(INodeRef(), 100);
    auto* end = new TLEvent_End(INodeRef(), 500);
    auto* lone = new TLEvent_End(INodeRef(), 200);
    source.Add(pin);
    source.Add(end);
    source.Add(lone);
    // One call links both sides, so the pin event knows its end event as well.
    end->LinkTo(pin);
    EXPECT_EQ(pin->GetLink(), end);

    // The source sorts to pin 100, lone 200, end 500, hence the indexes below. The links must join
    // the clones to each other; pointers taken over from the source would tie the copy to events
    // it does not own and dangle once the source is gone.
    TLEventList copy(source);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_TRUE(copy.Owns());
    timelineEvent* cpin = copy[0];
    timelineEvent* clone = copy[1];
    timelineEvent* cend = copy[2];
    EXPECT_NE(cpin, pin);
    EXPECT_EQ(cpin->GetType(), timelineEvent::TLEvent_PinConnection);
    EXPECT_EQ(cend->GetLink(), cpin);
    EXPECT_EQ(cpin->GetLink(), cend);
    EXPECT_EQ(clone->GetLink(), nullptr);
    EXPECT_EQ(clone->GetStartTime(), 200);

    // An assignment that first cleared its target would delete the very events it is about to
    // clone.
    copy = copy; // itself: nothing changes
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[2]->GetLink(), copy[0]);
}

TEST(TimelineEventList, EndEventsEndTheirLink) {
    // A recording event stands for the linked event: AtEnd(false) is what the end event calls.
    struct Recorder : TLEvent_Marker {
        void AtEnd(bool start) override { calls.push_back(start); }
        std::vector<bool> calls;
    };
    Recorder target;
    TLEvent_End end(INodeRef(), 0);
    EXPECT_TRUE(end.Execute(nullptr)); // without a link: nothing
    end.LinkTo(&target);
    EXPECT_TRUE(end.Execute(nullptr));
    // A single call is recorded although the end event ran twice, since it had no link the first
    // time.
    EXPECT_EQ(target.calls, std::vector<bool>{false});
    EXPECT_EQ(end.GetDuration(), 0);
    EXPECT_EQ(end.GetLabel(), "End");
}

TEST(TimelineEventFactory, MakesTheKindsOfTheTable) {
    struct Case {
        int kind;
        unsigned int version;
        int made; // -1: none
    };
    // A row holds the kind in the record, the record's version and the expected type. The pairs
    // {0, 7, 0} and {0, 6, 9} mark the border: up to version 6, kind 0 stands for an interpolation
    // and yields type 9.
    const Case cases[] = {
        {0, 24, 0},  {0, 7, 0},   {0, 6, 9},   {0, 1, 9},    {4, 24, 4},   {5, 24, 5},
        {7, 24, 7},  {8, 24, 8},  {9, 24, 9},  {10, 24, 10}, {11, 24, 11}, {1, 24, -1},
        {2, 24, -1}, {3, 24, -1}, {6, 24, -1}, {12, 24, -1}, {-1, 24, -1},
    };
    for (const Case& c : cases) {
        // The cast lets numbers outside the table, such as 12 and -1, reach the factory. The
        // result belongs to the caller.
        std::unique_ptr<timelineEvent> e(TimelineEventFactory::CreateEvent(
            static_cast<timelineEvent::EventType_t>(c.kind), INodeRef(), c.version));
        if (c.made < 0) {
            // The factory itself reports an unusable kind with null; reading a list that contains
            // one throws instead, as DamagedRecordsThrow checks.
            EXPECT_EQ(e, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.kind;
        EXPECT_EQ(e->GetType(), c.made) << c.kind << " v" << c.version;
        // -1 means not set yet: the start comes from the record or the caller, the sequence number
        // from the list.
        EXPECT_EQ(e->GetStartTime(), -1);
        EXPECT_EQ(e->GetSequence(), -1);
        EXPECT_EQ(e->GetNextKeyTime(), -1);
    }
}

TEST(TimelineEventFactory, MarkersStopTheFrameAndCloneTheirData) {
    TLEvent_SyncPt_Marker sync;
    sync.SetStartTime(400);
    sync.SetSyncGrpPath("Sync1");
    std::unique_ptr<timelineEvent> syncCopy(sync.Clone());
    // False is how a marker stops the frame; the plain marker below returns true and lets it go
    // on. These events run without a timeline.
    EXPECT_FALSE(syncCopy->Execute(nullptr));
    EXPECT_EQ(syncCopy->GetStartTime(), 400);
    EXPECT_EQ(syncCopy->GetStoredDuration(), -1);
    EXPECT_EQ(static_cast<TLEvent_SyncPt_Marker*>(syncCopy.get())->GetSyncGrpPath(), "Sync1");
    TLEvent_Demo_Marker demo;
    EXPECT_FALSE(demo.Execute(nullptr));
    TLEvent_Marker plain;
    EXPECT_TRUE(plain.Execute(nullptr));
    EXPECT_TRUE(plain.UnExecute());
}

// Records of every version, written by tests/data/.../timeline_event_records.py.
class EventRecords : public ::testing::Test {
protected:
    static std::string fixture(unsigned int v) {
        char name[32];
        // The number has two digits, so version 7 is read from events_v07.bin.
        snprintf(name, sizeof name, "events_v%02u.bin", v);
        return testsupport::readFile(
            testsupport::dataPath(std::string("AppFramework/Framework/timeline_events/") + name));
    }
    static ByteString bytesOf(const std::string& s) {
        // The size is passed along because the records contain zero bytes, at which a plain C
        // string would end.
        return ByteString(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    }
    // Reads a complete, valid list. The check for remaining bytes catches a reader that stops
    // early, which the values alone might not show. Links are resolved in the post-load step, so
    // GetLink() is meaningful only after it.
    void read(TLEventList& list, const std::string& bytes, unsigned int version) {
        MemStorage in(bytesOf(bytes), false);
        list.Read(INodeRef(), &m_file, in, version);
        EXPECT_EQ(in.Remaining(), 0u) << "v" << version;
        list.onPostLoadTraversal();
    }
    // Takes no version, because lists are written in the newest form whatever version they were
    // read from.
    std::string write(TLEventList& list) {
        MemStorage out(true);
        list.Write(&m_file, out);
        return std::string(out.m_buffer.begin(), out.m_buffer.end());
    }

    // Declared before the file, so the factory is built first and destroyed last.
    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
};

TEST_F(EventRecords, EveryVersionReadsToItsValues) {
    for (unsigned int v = 1; v <= 24; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        TLEventList list;
        read(list, fixture(v), v);
        // Counts the leading property events. Up to version 6 there is one, the interpolation;
        // from 7 on a plain change precedes it. The indexes below build on this: props - 1 is the
        // interpolation, props the pin connection, and seven events follow the property events.
        const size_t props = v <= 6 ? 1 : 2;
        ASSERT_EQ(list.size(), props + 7);
        std::vector<int> kinds;
        std::vector<int> starts;
        for (timelineEvent* e : list.events()) {
            kinds.push_back(e->GetType());
            starts.push_back(e->GetStartTime());
        }
        if (v <= 6) {
            EXPECT_EQ(kinds, (std::vector<int>{9, 4, 7, 5, 10, 10, 11, 8}));
        } else {
            EXPECT_EQ(kinds, (std::vector<int>{0, 9, 4, 7, 5, 10, 10, 11, 8}));
        }
        EXPECT_EQ(starts.back(), 900);

        // The first event: LocationY = 2.5 and its target path where the version carries one.
        auto* change = dynamic_cast<TLEvent_PropChange*>(list[0]);
        // Up to version 6 this is the interpolation itself; the cast still succeeds because that
        // class derives from the change event.
        ASSERT_NE(change, nullptr);
        ASSERT_EQ(change->GetProps().size(), 1u);
        EXPECT_EQ(change->GetProps()[0].info, &g_PropDef_LocationY);
        EXPECT_EQ(change->GetProps()[0].value.toFloat32(), 2.5f);
        EXPECT_EQ(change->HasTarget(), v >= 13);
        // The flag for a target starts at version 13, but the path is in the record just for 21
        // and from 24 on. Versions 22 and 23 therefore have a target and an empty path.
        EXPECT_EQ(change->GetTargetPath(), (v == 21 || v >= 24) ? "Actors/Bob" : "");

        // The interpolation.
        auto* interp = dynamic_cast<TLEvent_PropInterp*>(list[props - 1]);
        ASSERT_NE(interp, nullptr);
        ASSERT_EQ(interp->GetToProps().size(), 1u);
        const float end = v <= 4 ? (v <= 6 ? 2.5f : 1.0f) : 4.0f;
        EXPECT_EQ(interp->GetToProps()[0].value.toFloat32(), end);
        if (v <= 7) {
            // Up to version 7 a single segment without duration or end values is expected. Its
            // mode and control points come from the record from version 6 on; before that they are
            // mode 1 and zeros.
            ASSERT_EQ(interp->Curves().size(), 1u);
            const auto& only = interp->Curves()[0];
            EXPECT_EQ(only.m_duration, 0);
            EXPECT_EQ(only.m_from.toInt32(), 0);
            EXPECT_EQ(only.m_to.toInt32(), 0);
            EXPECT_EQ(only.m_mode, v >= 6 ? 2 : 1);
            EXPECT_EQ(only.m_ctrl1.x, v >= 6 ? 10.0f : 0.0f);
            EXPECT_EQ(only.m_ctrl2.y, v >= 6 ? -0.5f : 0.0f);
            EXPECT_FALSE(interp->Intro().on());
        } else {
            // From version 8 on there are real segments together with an intro and an outro. The
            // start of the outro is missing in version 8 and stays 0 there.
            ASSERT_EQ(interp->Curves().size(), 2u);
            EXPECT_EQ(interp->Curves()[1].m_mode, 2);
            EXPECT_EQ(interp->Curves()[1].m_duration, 400);
            EXPECT_EQ(interp->Curves()[1].m_ctrl1.x, 50.0f);
            EXPECT_EQ(interp->Curves()[1].m_ctrl2.y, 0.25f);
            EXPECT_EQ(interp->Curves()[0].m_to.toFloat32(), 3.0f);
            EXPECT_EQ(interp->Intro().m_start, 0);
            EXPECT_EQ(interp->Intro().m_end, 100);
            EXPECT_EQ(interp->Intro().m_equation, 3);
            EXPECT_EQ(interp->Intro().m_to.toFloat32(), 1.0f);
            EXPECT_EQ(interp->Outro().m_start, v >= 9 ? 700 : 0);
            EXPECT_EQ(interp->Outro().m_end, 900);
            EXPECT_EQ(interp->Outro().m_to.toFloat32(), 5.0f);
            EXPECT_EQ(interp->Outro().m_equation, 2);
            // The ease runs read play: the event ends with its outro.
            EXPECT_EQ(interp->EndTime(), interp->GetStartTime() + 900);
        }
        // The range is stored from version 11 on; older records leave the marker value for an
        // unset range.
        EXPECT_EQ(interp->GetMinValue(), v >= 11 ? -1.5f : TLEvent_PropInterp::kUnsetRange);
        EXPECT_EQ(interp->GetMaxValue(), v >= 11 ? 6.5f : TLEvent_PropInterp::kUnsetRange);

        // Links resolved after loading; markers and paths.
        timelineEvent* pin = list[props];
        // The pin connection and the last event, the end event at 900, must point at each other.
        EXPECT_EQ(pin->GetLink(), list[list.size() - 1]);
        EXPECT_EQ(list[list.size() - 1]->GetLink(), pin);
        auto* sync = dynamic_cast<TLEvent_SyncPt_Marker*>(list[props + 2]);
        ASSERT_NE(sync, nullptr);
        // This path is present in 21 and from 23 on, one version sooner than the target path
        // above, so the two conditions differ on purpose at 23.
        EXPECT_EQ(sync->GetSyncGrpPath(), (v == 21 || v >= 23) ? "Sync1" : "");
        auto* demo = dynamic_cast<TLEvent_Demo_Marker*>(list[props + 3]);
        ASSERT_NE(demo, nullptr);
        EXPECT_EQ(demo->GetDemo().m_version, 100);
        EXPECT_EQ(demo->GetDemo().m_values[2], 3);
        EXPECT_EQ(demo->GetDemo().m_strings[1], "bc");
        EXPECT_EQ(dynamic_cast<TLEvent_Demo_Marker*>(list[props + 4])->GetDemo().m_version, 7);
        auto* track = dynamic_cast<TLEvent_TrackPath*>(list[props + 5]);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->GetPathToPathNodeStored(), "Path1");
    }
}

TEST_F(EventRecords, NewestFormWritesBackByteForByte) {
    const std::string bytes = fixture(24);
    TLEventList list;
    read(list, bytes, 24);
    // Byte equality shows that nothing is lost in reading and that the post-load step leaves no
    // trace in what is written.
    EXPECT_EQ(write(list), bytes);
}

TEST_F(EventRecords, OlderFormsWriteTheNewestStably) {
    for (unsigned int v = 1; v < 24; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        TLEventList list;
        read(list, fixture(v), v);
        // An older record cannot be compared with its own output, as the form differs. Instead the
        // output is read again and written a second time, and the two outputs must match.
        const std::string first = write(list);
        TLEventList again;
        // The version is 24 here whatever v is, because the bytes were just written in the newest
        // form.
        read(again, first, 24);
        // Stops the test on a difference in size, since the loop below uses the same index for
        // both lists.
        ASSERT_EQ(again.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(again[i]->GetType(), list[i]->GetType());
            EXPECT_EQ(again[i]->GetStartTime(), list[i]->GetStartTime());
        }
        // Kind 0 of version 6 and older is written as an interpolation.
        EXPECT_EQ(again[0]->GetType(), v <= 6 ? 9 : 0);
        EXPECT_EQ(write(again), first);
    }
}

TEST_F(EventRecords, DamagedRecordsThrow) {
    const std::string bytes = fixture(24);
    // Tries each shorter length from the empty record up to one byte missing. The full length is
    // left out because it is valid.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        TLEventList list;
        MemStorage in(bytesOf(bytes.substr(0, cut)), false);
        // Calls Read directly, as the helper is meant for records that read to their end.
        EXPECT_THROW(list.Read(INodeRef(), &m_file, in, 24), IException) << "cut at " << cut;
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The lengths are given explicitly because the bytes include zeros, at which a string built
    // from the literal alone would stop. The huge counts have almost no data behind them, so the
    // reader has to throw instead of trusting them.
    const Case cases[] = {
        {"huge event count", std::string("\x7f\xff\xff\xff\x7f", 5)},
        {"kind without a class", std::string("\x01\x03\x00\x00", 4)},
        {"kind 12", std::string("\x01\x0c\x00\x00", 4)},
        // one interpolation (kind 9) of version 8 claiming 0x7fff segments
        {"huge segment count", std::string("\x01\x09\x00\xff\x00\x00\x00\x00\xff\x7f\x00\x00", 12)},
        // one pin connection claiming a million links
        {"huge link count", std::string("\x01\x04\x00\xff\xff\x7f\x40\x42\x0f\x00", 10)},
    };
    for (const Case& c : cases) {
        TLEventList list;
        MemStorage in(bytesOf(c.bytes), false);
        // The segment count case is laid out for version 8 and the others for 24. One side is made
        // a std::string because comparing two char pointers would compare addresses.
        EXPECT_THROW(list.Read(INodeRef(), &m_file, in, c.what == std::string("huge segment count") ? 8 : 24),
                     IException)
            << c.what;
    }
    // A count of 0 or below holds nothing and reads nothing more.
    for (const char* empty : {"\x00", "\xff"}) {
        TLEventList list;
        // The length of 1 keeps the zero byte, which would otherwise give an empty string. Of the
        // five bytes the count uses one, so the four of "rest" must remain.
        MemStorage in(bytesOf(std::string(empty, 1) + "rest"), false);
        list.Read(INodeRef(), &m_file, in, 24);
        EXPECT_EQ(list.size(), 0u);
        EXPECT_EQ(in.Remaining(), 4u);
    }
}

} // namespace timelineeventtest
