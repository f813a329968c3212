/*
 * Writes activity graphs to the wire and stored forms, reads them back and compares both the bytes
 * and the rebuilt objects. The expected bytes come from a Python script, and the compressed form
 * is checked against the gzip tools, so the engine is not merely compared with itself. Further
 * tests feed in damaged or handmade messages, which must end in an exception with no nodes left
 * behind. Reading creates objects by type name, so the factories have to be registered before a
 * test reads a message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Net/Wire/Request.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/Model/AGStreamBridge.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Storage/FileStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace graphstreamtest {

using Node = CountedPointer<AGNode>;

// Registers the factories once and offers builders for nodes, whole messages and a reference graph
// shared by several tests.
class GraphStream : public ::testing::Test {
protected:
    // Nodes, definitions, criteria and actions are made through factories. Reading depends on
    // them, and so does actDef when it builds an action by name.
    static void SetUpTestSuite() {
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
        registerNodeFactories();
    }

    static CountedPointer<IJoinNode> join(IJoinNode::Type type, const char* name = "") {
        CountedPointer<IJoinNode> made(new IJoinNode(type));
        made->SetName(name);
        return made;
    }
    static CountedPointer<IActivityDefinition> actDef(const char* name, unsigned oid, const char* action,
                                                      const char* target) {
        CountedPointer<IActivityDefinition> made(new IActivityDefinition(name, "d", oid));
        // The action is created from its registered name, such as "scene" or "script", so the test
        // gets the same kind of object as a reader would.
        CountedPointer<AAGAction> act = AAGActionFactory::Create(action);
        act->setTarget(target);
        act->setAutoDone(false);
        made->SetAction(act);
        return made;
    }
    static CountedPointer<IActivity> activity(const char* name, unsigned oid,
                                              const CountedPointer<IActivityDefinition>& definition) {
        CountedPointer<IActivity> made(new IActivity());
        made->SetName(name);
        made->SetNodeId(oid);
        made->definition(definition);
        return made;
    }
    // A null `criteria` makes a rule without a criteria object. That is different from a missing
    // rule, and both must survive a round trip.
    static CountedPointer<ResultSet> rule(unsigned id, const char* criteria, const Node& follower) {
        return CountedPointer<ResultSet>(new ResultSet(
            criteria ? CountedPointer<IAGDecisionCriteria>(new IStringCriteria(criteria)) : nullptr,
            CountedPointer<IAGDecisionResult>(new IAGDecisionResult(follower)), id));
    }

    // The complete message of the graph below `root`.
    static ByteString write(const Node& root) {
        Request out("I", "c");
        IAGStreamRequest::streamIn(out, root);
        // The header holds the total length, so it is completed after the last value has been
        // streamed and before the buffer is copied.
        out.makeHeaderFinal(false);
        return out.buffer().m_buffer;
    }
    static Node read(const ByteString& message) {
        // There is no connection behind this request; its content comes from memory. The false
        // given to MemStorage opens it for reading.
        Request back(static_cast<Connection*>(nullptr));
        back.construct(MemStorage(message, false), ByteOrder(ByteOrder::sm_hostByteOrder));
        Node root;
        IAGStreamRequest::streamOut(back, root);
        return root;
    }
    // A message whose values are `values` (already encoded), little-endian sender.
    static ByteString messageOf(const ByteString& values) {
        // Builds a message by hand so that tests can send values the writer would not produce. The
        // body is "Ic", the given values and the end marker.
        ByteString body = ByteString(reinterpret_cast<const unsigned char*>("Ic"), 2) + values;
        // The literal is split because E is a hexadecimal digit: written in one piece, the escape
        // would swallow it and change the marker.
        body += ByteString(reinterpret_cast<const unsigned char*>("\x0F"
                                                                  "END"),
                           4);
        // The length is given explicitly because the last byte is zero and would otherwise be
        // taken for the end of the string.
        ByteString out(reinterpret_cast<const unsigned char*>("QX\x01\x00"), 4);
        // The header is four fixed bytes plus three numbers of four bytes, 16 in all. With no
        // values the body has 2 + 4 bytes, so the total is 22, written low byte first as 16 00 00
        // 00 in hexadecimal.
        for (uint32_t v : {static_cast<uint32_t>(16 + body.size()), 1u, 1u})
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return out + body;
    }

    // start "Begin" -> decision "Choose" (rule 9 to the activity, then an absent rule) -> "Act" -> stop.
    static Node referenceChain() {
        // Node, definition, information and rule get different numbers (5, 6, 7, 3 and 9), so a
        // field written or read in the wrong place shows up in the comparison.
        CountedPointer<IActivity> act = activity("Act", 6, actDef("ActDef", 7, "scene", "Intro"));
        act->setSavePointType(AActivity::kIncludeParent);
        act->setVisible(false);
        act->setActivityInfo(
            CountedPointer<IActivityInformation>(new IActivityInformation("Info", "Reading", 3, "score")));
        act->AddFollower(Node(join(IJoinNode::kStop)));
        CountedPointer<IDecisionNode> decision(new IDecisionNode());
        decision->SetName("Choose");
        CountedPointer<AEvaluationAlgorithm> algorithm(new IAGAdHocAlgorithm());
        algorithm->AddResultSet(rule(9, nullptr, Node(act)));
        // A null entry in the rule list must be written as absent and keep its place, so the list
        // still has two entries when read back.
        algorithm->AddResultSet(nullptr);
        decision->Algorithm(algorithm);
        CountedPointer<IJoinNode> begin = join(IJoinNode::kStart, "Begin");
        begin->SetNodeId(5);
        begin->AddFollower(Node(decision));
        return Node(begin);
    }
};

// Runs the script and splits its output at white space into pairs of a case name and the message
// in hexadecimal.
std::map<std::string, std::string> referenceMessages() {
    std::istringstream lines(testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Supervisor/graph_stream_reference.py")}));
    std::map<std::string, std::string> out;
    std::string name, hex;
    while (lines >> name >> hex)
        out[name] = hex;
    return out;
}

ByteString bytesOf(const std::string& text) {
    return ByteString(text.begin(), text.end());
}

// Compares small graphs with the reference bytes, then reads them back to see that each field
// returns to its own place.
TEST_F(GraphStream, SmallGraphsMatchTheLayoutTables) {
    const auto expected = referenceMessages();
    // Stops here if the script gave no usable output; otherwise the at() calls below would throw
    // on a missing key.
    ASSERT_EQ(expected.count("chain"), 1u);
    EXPECT_EQ(testsupport::hex(write(referenceChain())), expected.at("chain"));
    EXPECT_EQ(testsupport::hex(write(Node())), expected.at("empty"))
        << "no root: an empty node map and root key 0";
    CountedPointer<IDecisionNode> bare(new IDecisionNode());
    bare->SetName("D");
    bare->SetNodeId(3);
    EXPECT_EQ(testsupport::hex(write(Node(bare))), expected.at("decision"));
    // The node is kept in a variable because the cast below yields a plain pointer, which would
    // dangle once a temporary was destroyed.
    const Node bareRead = read(write(Node(bare)));
    auto* bareBack = dynamic_cast<IDecisionNode*>(bareRead.get());
    ASSERT_NE(bareBack, nullptr);
    EXPECT_FALSE(bareBack->Algorithm()) << "read back without an algorithm";

    // Read back: the fields come back where the layout put them.
    Node root = read(write(referenceChain()));
    auto* begin = dynamic_cast<IJoinNode*>(root.get());
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->name(), "Begin");
    EXPECT_EQ(begin->NodeId(), 5u);
    EXPECT_EQ(begin->joinType(), IJoinNode::kStart);
    auto* decision = dynamic_cast<IDecisionNode*>(begin->follower().get());
    ASSERT_NE(decision, nullptr);
    const auto sets = decision->Algorithm()->resultSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets.front()->id(), 9u);
    // Two kinds of absence are told apart: the first rule exists without criteria, while the
    // second entry is null itself.
    EXPECT_FALSE(sets.front()->criteria());
    EXPECT_FALSE(sets.back()) << "an absent result set reads back as null";
    auto* act = dynamic_cast<IActivity*>(sets.front()->result()->follower().get());
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(act->savePointType(), AActivity::kIncludeParent);
    EXPECT_FALSE(act->visible());
    EXPECT_EQ(act->getActivityInfo()->m_category, "Reading");
    EXPECT_EQ(act->definition()->name(), "ActDef");
    EXPECT_EQ(act->definition()->action()->target(), "Intro");
    auto* stop = dynamic_cast<IJoinNode*>(act->follower().get());
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->joinType(), IJoinNode::kStop);
}

// Checks that objects reached by several paths are written once and come back as one object,
// including a cycle through a link.
TEST_F(GraphStream, SharedObjectsAndCyclesComeBackIdentical) {
    // Two rules lead to one activity; the activity's follower is a link back to the decision (a cycle). Two
    // graph nodes share one deferred definition, and two activities one information record and definition.
    CountedPointer<IActivityDefinition> shared = actDef("Shared", 11, "script", "run");
    CountedPointer<IActivity> target = activity("Target", 1, shared);
    CountedPointer<IActivity> other = activity("Other", 2, shared);
    CountedPointer<IActivityInformation> info(new IActivityInformation("I", "Reading", 1, ""));
    target->setActivityInfo(info);
    other->setActivityInfo(info);
    CountedPointer<IDecisionNode> decision(new IDecisionNode());
    CountedPointer<AEvaluationAlgorithm> algorithm(new IAGAdHocAlgorithm());
    algorithm->AddResultSet(rule(1, "1 = 1", Node(target)));
    // Both rules hold the same activity, so the reader has to resolve two references to one node
    // instead of building two.
    algorithm->AddResultSet(rule(2, "default", Node(target)));
    decision->Algorithm(algorithm);
    CountedPointer<IJoinNode> back = join(IJoinNode::kLink, "back");
    // This closes the ring of decision, activity and link. Counted pointers cannot free it on
    // their own, which is why the followers are removed at the end.
    back->AddFollower(Node(decision));
    target->AddFollower(Node(back));

    CountedPointer<IActivityGraphDefinition> deferred(new IActivityGraphDefinition("AG", "Later", "", 77));
    // The shared definition is a stub without content, so the flag and the oid 77 are what the
    // reader needs to bring back.
    deferred->setDeferred(true);
    CountedPointer<IActivityGraph> first(new IActivityGraph());
    CountedPointer<IActivityGraph> second(new IActivityGraph());
    first->definition(deferred);
    second->definition(deferred);
    first->AddFollower(Node(second));
    second->AddFollower(Node(other));
    other->AddFollower(Node(join(IJoinNode::kStop)));

    // Graph definition holding the whole lesson, under a graph node at the root.
    CountedPointer<IActivityGraphDefinition> lesson(new IActivityGraphDefinition("Lesson", "L", "", 5));
    CountedPointer<IJoinNode> go = join(IJoinNode::kStart, "go");
    go->AddFollower(Node(decision));
    lesson->AddStartNode("go", go);
    CountedPointer<IJoinNode> alt = join(IJoinNode::kStart, "alt");
    alt->AddFollower(Node(first));
    lesson->AddStartNode("alt", alt);
    // The first start added, "go", would be the default by itself. Choosing "alt" shows that the
    // default is carried in the stream and not worked out again by the reader.
    lesson->SetDefaultStartNode("alt");
    CountedPointer<IActivityGraph> root(new IActivityGraph());
    root->SetName("Root");
    root->definition(lesson);
    root->AddFollower(Node(join(IJoinNode::kStop)));

    const ByteString message = write(Node(root));
    Node readRoot = read(message);
    ASSERT_TRUE(readRoot);
    EXPECT_EQ(AGNodeFactory::GetThreadFixupMap().size(), 0u) << "the maps are cleaned when the read ends";
    auto* graph = dynamic_cast<IActivityGraph*>(readRoot.get());
    ASSERT_NE(graph, nullptr);
    auto readLesson = graph->definition();
    EXPECT_EQ(readLesson->name(), "L");
    EXPECT_EQ(readLesson->defaultStart(), "alt");
    auto readGo = readLesson->GetStartingPoint("go", true);
    ASSERT_TRUE(readGo);
    auto* readDecision = dynamic_cast<IDecisionNode*>(readGo->follower().get());
    ASSERT_NE(readDecision, nullptr);
    const auto sets = readDecision->Algorithm()->resultSets();
    ASSERT_EQ(sets.size(), 2u);
    // Comparing addresses is the point here: two equal copies would pass a check by name but would
    // mean the sharing was lost.
    EXPECT_EQ(sets.front()->result()->follower().get(), sets.back()->result()->follower().get())
        << "both rules lead to one node object";
    auto* readTarget = dynamic_cast<IActivity*>(sets.front()->result()->follower().get());
    ASSERT_NE(readTarget, nullptr);
    auto* readBack = dynamic_cast<IJoinNode*>(readTarget->follower().get());
    ASSERT_NE(readBack, nullptr);
    EXPECT_EQ(readBack->follower().get(), readDecision) << "the cycle closes on the same decision";

    auto readAlt = readLesson->GetStartingPoint("alt", true);
    auto* readFirst = dynamic_cast<IActivityGraph*>(readAlt->follower().get());
    ASSERT_NE(readFirst, nullptr);
    auto* readSecond = dynamic_cast<IActivityGraph*>(readFirst->follower().get());
    ASSERT_NE(readSecond, nullptr);
    EXPECT_EQ(readFirst->definition().get(), readSecond->definition().get());
    EXPECT_TRUE(readFirst->definition()->isDeferred());
    EXPECT_EQ(readFirst->definition()->oid(), 77u);
    auto* readOther = dynamic_cast<IActivity*>(readSecond->follower().get());
    ASSERT_NE(readOther, nullptr);
    // An activity inside a nested chain and one behind the decision still share a definition and
    // an information record, so sharing holds across different start points.
    EXPECT_EQ(readOther->definition().get(), readTarget->definition().get());
    EXPECT_EQ(readOther->getActivityInfo().get(), readTarget->getActivityInfo().get());

    // Writing the read graph again gives the same bytes.
    EXPECT_EQ(testsupport::hex(write(readRoot)), testsupport::hex(message));
    // Unhook the cycles so the graphs can go.
    target->RemoveFollowers();
    // One cut is enough for each ring. Without the activity's link back, the decision is no longer
    // held by its own descendants and the counts can reach zero.
    readTarget->RemoveFollowers();
}

// Pins down the numbering of nodes and the position of the root key, which the reader needs to
// know where the graph begins.
TEST_F(GraphStream, RootHasKeyOneAndRootKeyIsWrittenLast) {
    CountedPointer<IJoinNode> stop = join(IJoinNode::kStop);
    CountedPointer<IJoinNode> begin = join(IJoinNode::kStart, "s");
    begin->AddFollower(Node(stop));
    const ByteString message = write(Node(begin));
    // ... the root key, a tagged "long" 1, then the end marker.
    const ByteString tail = message.substr(message.size() - 9);
    // The nine bytes are five for the tagged number (a tag byte and four value bytes) and four for
    // the end marker.
    EXPECT_EQ(testsupport::hex(tail), "02010000000f454e44");
    // The first node-map entry is key 1, the root's type.
    const std::string hex = testsupport::hex(message);
    // The map lists two entries, key 1 with the type name "start" and then key 2 for its follower.
    // The layout is the one built by hand in the next test.
    EXPECT_NE(hex.find("0b020000000201000000070000000573746172740202000000"), std::string::npos) << hex;
}

// Sends broken messages and checks the error code, that the fixup map is empty afterwards and that
// half-built nodes are released.
TEST_F(GraphStream, BadStreamsFailBeforeOrWhileBuilding) {
    // values: tag, a node map of one entry (key 1, type name), nothing more.
    auto stream = [](int tag, const char* type) {
        // Builds the values up to the first node's type name and stops there, so a stream with a
        // correct tag and a known type still lacks the node's body.
        ByteString v;
        // Writes a type byte and then the value low byte first, so a key of 1 becomes 02 01 00 00
        // 00.
        auto u32 = [&](uint32_t x, unsigned char t) {
            v.push_back(t);
            for (int i = 0; i < 4; ++i)
                v.push_back(static_cast<unsigned char>(x >> (8 * i)));
        };
        u32(static_cast<uint32_t>(tag), 2);
        u32(1, 11);
        u32(1, 2);
        v.push_back(7);
        const std::string name(type);
        // The length of a string goes high byte first, unlike the numbers above: "start" gives 00
        // 00 00 05.
        for (int i = 3; i >= 0; --i)
            v.push_back(static_cast<unsigned char>(name.size() >> (8 * i)));
        v += bytesOf(name);
        return messageOf(v);
    };
    // The rows show the order of the checks. "Activity" is a known type, so its error 9220 can
    // come only from the tag 24, while tag 23 gets through and fails later for other reasons.
    struct Case {
        int tag;
        const char* type;
        int code;
    } cases[] = {
        {22, "nosuchtype", 9220},                      // the tag is checked before any node is made
        {24, "Activity", 9220},   {23, "trans", 3},    // no factory for trans joins
        {23, "nosuchtype", 3},    {23, "start", 3076}, // the node exists, its body is missing
    };
    for (const Case& c : cases) {
        try {
            // If nothing is thrown, the next line records a failure and the loop goes on with the
            // remaining cases.
            read(stream(c.tag, c.type));
            ADD_FAILURE() << c.tag << " " << c.type;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), c.code) << c.tag << " " << c.type << ": " << e.toString();
            if (c.code == 9220) {
                EXPECT_EQ(e.message(), "Version mismatch: IAGStreamRequest::streamOut");
            }
        }
        EXPECT_EQ(AGNodeFactory::GetThreadFixupMap().size(), 0u) << "a failed read leaves empty maps";
    }
    // A node map announcing more entries than the message can hold is refused before anything is reserved.
    ByteString v = bytesOf(std::string("\x02\x17\x00\x00\x00\x0b\xff\xff\xff\x0f", 10));
    EXPECT_THROW(read(messageOf(v)), IException);
    // A save-point byte or join type out of range.
    ByteString good = write(referenceChain());
    const std::string hex = testsupport::hex(good);
    const size_t joinType = hex.find("04010202000000"); // start join type 1, follower key 2
    ASSERT_NE(joinType, std::string::npos);
    ByteString badJoin = good;
    // Two hexadecimal digits stand for one byte, so half the match position is the byte offset.
    // Adding 1 skips the type byte and lands on the join type itself, which changes from 1 to 9.
    badJoin[joinType / 2 + 1] = 9;
    EXPECT_THROW(read(badJoin), IException);

    // A stream that fails after a cycle was read (here: the root key is missing) leaves no cycle behind; the
    // leak check at exit would report one.
    CountedPointer<IJoinNode> loop = join(IJoinNode::kLink, "loop");
    // A link that follows itself is the smallest possible cycle.
    loop->AddFollower(Node(loop));
    ByteString cyclic = write(Node(loop));
    // The message is already written, so the source loop can be undone now. A leak found
    // afterwards would then come from the reader.
    loop->RemoveFollowers();
    // Starting nine bytes before the end, five are removed, so the root key disappears and the
    // four bytes of the end marker remain.
    cyclic.erase(cyclic.size() - 9, 5); // the tagged root key before the end marker
    const uint32_t total = static_cast<uint32_t>(cyclic.size());
    // The length in bytes 4 to 7 is adjusted to the shorter message. Otherwise the mismatch in
    // size could cause the failure before the cycle had been read.
    for (int i = 0; i < 4; ++i)
        cyclic[4 + i] = static_cast<unsigned char>(total >> (8 * i));
    EXPECT_THROW(read(cyclic), IException);
}

// The stored form: one complete message, gzip compressed.
std::string storeCompressed(const Node& root) {
    Request out("I", "c");
    IAGStreamRequest::streamIn(out, root);
    out.makeHeaderFinal(false);
    // The empty file is created just to get a path; its content is written below.
    const std::string path = testsupport::writeTempFile("");
    {
        // The inner block destroys both storages before the path is returned, so the file is
        // closed by the time a caller reads it.
        FileStorage file(QXString<char>(path.c_str()), true);
        GzipStorage gz(file, 6);
        gz.Write(out.buffer().m_buffer.data(), static_cast<unsigned>(out.buffer().m_buffer.size()));
        // Closing finishes the compressed stream, which has to happen while the file underneath is
        // still open.
        gz.Close();
    }
    return path;
}

// Checks the stored form in both directions with outside tools: they read what the engine writes,
// and the engine reads what they write.
TEST_F(GraphStream, StoredFormIsPlainGzipBothWays) {
    const Node root = referenceChain();
    const std::string path = storeCompressed(root);
    const ByteString message = write(root);
    testsupport::runProgram({"gzip", "-t", path});
    EXPECT_EQ(testsupport::runProgram({"zcat", path}), std::string(message.begin(), message.end()));
    // The window argument 31 tells zlib to expect a gzip header and trailer, so a bare deflate
    // stream would be refused. print() ends with a newline, hence the one added in the comparison.
    const std::string check = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import sys,zlib; print(zlib.decompress(open(sys.argv[1],'rb').read(), 31).hex())", path});
    EXPECT_EQ(check, testsupport::hex(message) + "\n");

    // gzip's own output of a known message reads back.
    const std::string plain = testsupport::writeTempFile(std::string(message.begin(), message.end()));
    // The option -n leaves out the file name and time stamp. The compressed bytes may differ from
    // the engine's own, so the content is compared after reading.
    MemStorage compressed(bytesOf(testsupport::runProgram({"gzip", "-6", "-c", "-n", plain})), false);
    GzipStorage inflating(compressed, 6);
    Node back;
    IAGStreamStorage::streamOut(inflating, back);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "Begin");
    EXPECT_EQ(testsupport::hex(write(back)), testsupport::hex(message));

    // The plain stored form reads too.
    MemStorage raw(message, false);
    // The same function reads both forms, because it takes a storage and does not care whether
    // that storage inflates its data.
    Node fromRaw;
    IAGStreamStorage::streamOut(raw, fromRaw);
    EXPECT_EQ(fromRaw->name(), "Begin");
}

// Damages a good file in several ways and expects an exception each time, with the caller's
// pointer still null.
TEST_F(GraphStream, DamagedStoredFormsAreExceptions) {
    const std::string stored = testsupport::readFile(storeCompressed(referenceChain()));
    const ByteString whole = bytesOf(stored);
    std::vector<std::pair<std::string, ByteString>> cases;
    cases.emplace_back("truncated in the body", whole.substr(0, whole.size() / 2));
    // A gzip trailer has eight bytes, four for the checksum and four for the length. Cutting them
    // leaves the compressed data complete but unconfirmed.
    cases.emplace_back("no trailer", whole.substr(0, whole.size() - 8));
    ByteString crc = whole;
    // The checksum takes the first four of the last eight bytes, so six from the end is inside it.
    // The data still inflates correctly and only the comparison can fail.
    crc[crc.size() - 6] ^= 0x40;
    cases.emplace_back("wrong crc", crc);
    ByteString body = whole;
    body[body.size() / 2] ^= 0xFF;
    cases.emplace_back("damaged deflate data", body);
    cases.emplace_back("empty", ByteString());
    // A valid gzip whose content is a message followed by more bytes.
    const ByteString message = write(referenceChain());
    // The gzip layer is valid here and so is the message, so the extra bytes have to be noticed by
    // the code that reads the graph.
    const std::string extra =
        testsupport::writeTempFile(std::string(message.begin(), message.end()) + "trailing");
    cases.emplace_back("data after the message",
                       bytesOf(testsupport::runProgram({"gzip", "-c", "-n", extra})));
    // A header that announces more than the largest message.
    ByteString huge = message.substr(0, 16);
    // Bytes 4 to 7 hold the length, low byte first, so this announces 0x7FFFFFFF or 2,147,483,647
    // bytes. Just the 16 header bytes are stored.
    huge[4] = huge[5] = huge[6] = 0xFF;
    huge[7] = 0x7F;
    const std::string hugeFile = testsupport::writeTempFile(std::string(huge.begin(), huge.end()));
    cases.emplace_back("oversized header", bytesOf(testsupport::runProgram({"gzip", "-c", "-n", hugeFile})));
    for (const auto& [name, bytes] : cases) {
        MemStorage s(bytes, false);
        GzipStorage inflating(s, 6);
        Node root;
        EXPECT_THROW(IAGStreamStorage::streamOut(inflating, root), IException) << name;
        EXPECT_FALSE(root) << name;
    }
}

// Covers the two ways to receive a stored definition, as a new object or poured into an existing
// one, and two cases that are refused.
TEST_F(GraphStream, UncompressFillsOrHandsOutTheDefinition) {
    CountedPointer<IActivityGraphDefinition> def(new IActivityGraphDefinition("Topic", "T", "desc", 40));
    CountedPointer<IJoinNode> go = join(IJoinNode::kStart, "go");
    go->AddFollower(Node(activity("A1", 1, actDef("D1", 2, "null", "x"))));
    def->AddStartNode("go", go);
    CountedPointer<IActivityGraph> graph(new IActivityGraph());
    // The stored root is a graph node, and its definition is what uncompress delivers.
    graph->definition(def);
    const std::string stored = testsupport::readFile(storeCompressed(Node(graph)));

    {
        MemStorage s(bytesOf(stored), false);
        CountedPointer<IActivityGraphDefinition> out;
        // The pointer comes in null, so a new definition is handed out. The last argument becomes
        // its user id; the name and oid come from the stored data.
        IAGStreamStorage::uncompress(s, out, 1234);
        ASSERT_TRUE(out);
        EXPECT_NE(out.get(), def.get());
        EXPECT_EQ(out->name(), "T");
        EXPECT_EQ(out->oid(), 40u);
        EXPECT_EQ(out->UserId(), 1234u);
        EXPECT_TRUE(out->GetStartingPoint("go", true));
    }
    {
        CountedPointer<IActivityGraphDefinition> existing(
            new IActivityGraphDefinition("Topic", "stub", "", 40));
        // The stub plays the part of a definition that graph nodes already point to. Filling it in
        // place lets them see the content without being changed, and the deferred flag has to go.
        existing->setDeferred(true);
        IActivityGraphDefinition* before = existing.get();
        MemStorage s(bytesOf(stored), false);
        IAGStreamStorage::uncompress(s, existing, 99);
        EXPECT_EQ(existing.get(), before) << "the caller's definition object is kept and filled";
        EXPECT_EQ(existing->name(), "T");
        EXPECT_FALSE(existing->isDeferred());
        EXPECT_EQ(existing->UserId(), 99u);
        auto start = existing->GetStartingPoint("go", true);
        ASSERT_TRUE(start);
        EXPECT_EQ(start->follower()->name(), "A1");
    }
    {
        // True opens the storage for writing. There is nothing to read from it, so the call has to
        // be refused with its own code and message.
        MemStorage writing(true);
        CountedPointer<IActivityGraphDefinition> out;
        try {
            IAGStreamStorage::uncompress(writing, out, 1);
            ADD_FAILURE();
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 9218);
            EXPECT_EQ(
                e.message(),
                "IAGStreamStorage::uncompress cannot uncompress a storage with IsStoring() set to true!");
        }
    }
    {
        // A stored graph whose root is a join has no definition to deliver.
        MemStorage s(bytesOf(testsupport::readFile(storeCompressed(referenceChain()))), false);
        CountedPointer<IActivityGraphDefinition> out;
        EXPECT_THROW(IAGStreamStorage::uncompress(s, out, 1), IException);
        // A failed call must leave the caller's pointer null, not set to a half-filled definition.
        EXPECT_FALSE(out);
    }
}

// Sends engine nodes through the Api's streaming calls and back, using the bridge that connects
// the two sets of classes.
TEST_F(GraphStream, ApiServiceStreamsEngineNodes) {
    // registerNodeFactories installed the bridge: the Api's calls reach the engine's streams.
    Request out("I", "c");
    CountedPointer<IActivityGraph> graph(new IActivityGraph());
    graph->SetName("Course");
    graph->AddFollower(Node(join(IJoinNode::kStop)));
    agapi::IAGStreamRequest::streamIn(out, AGStreamBridge::wrap(Node(graph)));
    out.makeHeaderFinal(false);
    Request back(static_cast<Connection*>(nullptr));
    back.construct(MemStorage(out.buffer().m_buffer, false), ByteOrder(ByteOrder::sm_hostByteOrder));
    CountedPointer<agapi::AGNode> root;
    agapi::IAGStreamRequest::streamOut(back, root);
    // The reader returns an Api object, so the cast is to the Api's graph type. The engine's class
    // of the same name is a different type.
    auto* apiGraph = dynamic_cast<agapi::IActivityGraph*>(root.get());
    ASSERT_NE(apiGraph, nullptr);
    EXPECT_EQ(apiGraph->name(), "Course");
    // Unwrapping gives back the engine node behind the Api object, which shows that the engine's
    // own reader did the work.
    Node engine = AGStreamBridge::unwrap(root.get());
    ASSERT_TRUE(engine && engine->isGraphNode());

    // The stored path is tried with a message written by the engine directly. `root` is reused, so
    // the course graph read earlier is replaced by the join.
    MemStorage raw(write(Node(join(IJoinNode::kStart, "Entry"))), false);
    agapi::IAGStreamStorage::streamOut(raw, root);
    ASSERT_TRUE(root && root->isJoin());
    EXPECT_EQ(root->name(), "Entry");

    // This Api node was made directly and not by wrap(), so there is no engine node behind it to
    // write, and streaming must throw.
    CountedPointer<agapi::AGNode> foreign(new agapi::AGNode("not ours"));
    Request again("I", "c");
    EXPECT_THROW(agapi::IAGStreamRequest::streamIn(again, foreign), IException);
}

} // namespace graphstreamtest
