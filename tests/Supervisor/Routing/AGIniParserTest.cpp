/*
 * Checks how sections of ini files become activity graphs, from single nodes to a whole course,
 * and which messages or failures bad input gives. Most tests write a small tree of ini files to a
 * temporary folder and read it in one of two ways: importIni, which yields a null node or false on
 * failure, or a reader of their own, where AssignAGNode comes first and resolveFollowers second.
 * The second way exposes the recorded messages and the exceptions. Nodes hold each other by
 * counted pointers, so a test that builds a cycle must cut it before it ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Net/Wire/Request.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Criteria/IStringCriteria.h"
#include "Supervisor/Data/IActivityParameter.h"
#include "Supervisor/Data/IActivityValue.h"
#include "Supervisor/Data/IAlias.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ReadOnlyMergedConfigFile.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace aginiparsertest {

using Node = CountedPointer<AGNode>;
using Files = std::map<std::string, std::string>;

// Holds the temporary folders of a test and the helpers that fill and read them. GoogleTest makes
// a new fixture object for each test, so no folder is shared between tests.
class Routing : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the registrations are therefore shared by the
    // tests and not repeated for each one.
    static void SetUpTestSuite() {
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
        registerNodeFactories();
    }

    // Reads `entry` as a node section with a reader of its own; the messages it recorded go to `messages`.
    // A fresh folder holding `files` (names may contain folders), removed after the test; returns its path.
    std::string writeTree(const Files& files) {
        // The folder is built in place in the deque, which owns it until the fixture is destroyed.
        // Later calls add folders without moving earlier ones, so a test may write several trees.
        const std::string& dir = m_treeDirs.emplace_back().path();
        for (const auto& [name, text] : files) {
            const std::string path = dir + "/" + name;
            // Names such as "sub/more.ini" need their folder before the file can be written; for a
            // plain "r.ini" this is the tree's own folder, which already exists.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            testsupport::writeFile(path, text);
        }
        return dir;
    }

    // Unlike importIni, this hands back the node even when messages were recorded, so a test can
    // look at both. It appends to `messages` and does not clear it, and an exception from the
    // reader passes through to the caller.
    static Node readNode(const std::string& file, const std::string& entry,
                         std::vector<std::string>& messages) {
        AGIniParser reader(file.c_str());
        Node node;
        reader.AssignAGNode(entry.c_str(), node);
        reader.resolveFollowers();
        // Copied only after resolveFollowers, so that messages from both steps are included, and
        // into strings that outlive the reader.
        for (const auto& m : reader.messages())
            messages.emplace_back(m);
        return node;
    }

    static std::string fixture(const char* name) {
        return testsupport::dataPath(std::string("Supervisor/Routing/") + name);
    }

private:
    // A deque and not a vector: growth at the end leaves existing elements where they are, so the
    // folder objects need not be movable.
    std::deque<testsupport::ScopedTempDir> m_treeDirs;
};

// Reads the aliases a node or result registered (the map is the asset-aware part's own).
struct AliasPeek : MAssetAware {
    // Naming the member through AliasPeek satisfies protected access, while the pointer it yields
    // belongs to the base class and can be applied to any MAssetAware. No AliasPeek object is ever
    // needed, and no cast of `aware` to a type it does not have.
    static const AliasMap& of(const MAssetAware& aware) { return (aware.*(&AliasPeek::aliases))(); }
};

// Gives null both for a null node and for a node of another type, so it can serve as a type test.
// The pointer does not own the node: some counted pointer must keep it alive while the result is
// used.
template <class T> T* as(const Node& node) {
    return dynamic_cast<T*>(node.get());
}

// Ends each line with a newline, the last one too, so the text can be compared directly with the
// output of a program that prints line by line.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines)
        out += l + "\n";
    return out;
}

// Python's configparser serves as the reference: both sides flatten the files to lines of path,
// section, key and value separated by tabs, and the texts must be equal. The test needs
// /usr/bin/python3 on the machine.
TEST_F(Routing, OurViewReadsFilesAsConfigparserDoes) {
    const std::string course = fixture("course.ini");
    const std::string more = fixture("more.ini");
    std::string ours;
    std::vector<std::string> lines;
    for (const std::string& path : {course, more}) {
        ReadOnlyMergedConfigFile view(path.c_str());
        for (const auto& [section, keys] : view.sections())
            for (const auto& [key, value] : keys)
                lines.push_back(path + "\t" + std::string(section) + "\t" + std::string(key) + "\t" +
                                std::string(value.toString()));
    }
    // Sorting removes the influence of the order in which the view stores sections and keys. The
    // script's lines must come in the same byte order for the texts to match.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(
        joined(lines),
        testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("Supervisor/routing_ini_sections.py"), course, more}));

    // The merged view is never written back.
    const std::string copy = writeTree({{"r.ini", "[A]\nx = 1\n"}}) + "/r.ini";
    {
        // The block destroys the view before the file is read again, so a write made by its
        // destructor would be noticed as well as one made by commit.
        ReadOnlyMergedConfigFile view(copy.c_str());
        view.insert("A", "x", IVariant(QXString<char>("2")));
        // Commit reports success although the changed value 2 never reaches the file, which still
        // holds x = 1 below.
        EXPECT_TRUE(view.commit());
    }
    std::ifstream in(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[A]\nx = 1\n");
}

// Follows course.ini from its root through definition, start points, decision, rules and lesson,
// then sends the graph through the stream and back. Pointer comparisons matter here as much as
// values: a section referred to from several places must give a single node.
TEST_F(Routing, ImportsTheCourseAndItRoundTrips) {
    Node root = AGIniParser::importIni(fixture("course.ini").c_str(), "Course");
    ASSERT_TRUE(root);
    auto* course = as<IActivityGraph>(root);
    ASSERT_NE(course, nullptr);
    EXPECT_EQ(course->NodeId(), 100u);
    EXPECT_EQ(course->getActivityInfo()->m_category, "Teach");
    EXPECT_EQ(as<IJoinNode>(course->follower())->joinType(), IJoinNode::kStop)
        << "no follower: a new stop node";
    auto def = course->definition();
    ASSERT_TRUE(def);
    EXPECT_EQ(def->name(), "Course Course.def") << "%k is the section's name";
    EXPECT_EQ(def->description(), "The Course course") << "%b drops the extension";
    EXPECT_EQ(def->nodeType(), "Subject");
    EXPECT_EQ(def->oid(), 0x65u);
    EXPECT_EQ(def->defaultStart(), "Alt") << "the default by node name";
    auto main = def->GetStartingPoint("Main", true);
    auto alt = def->GetStartingPoint("Alt", true);
    ASSERT_TRUE(main && alt);

    auto* decision = as<IDecisionNode>(main->follower());
    ASSERT_NE(decision, nullptr) << "%b.decide in Course.start is Course.decide";
    const auto& aliases = AliasPeek::of(*decision);
    ASSERT_EQ(aliases.size(), 2u);
    // Only the part before the first dot is the module; the key keeps its own dots, as in module
    // Lesson with key unit.score.
    const auto& score = aliases.at("score")->location();
    EXPECT_EQ(score->module(), "Lesson");
    EXPECT_EQ(score->key(), "unit.score");
    EXPECT_EQ(score->kind(), IDataLocation::kTransient);
    const auto& pos = aliases.at("pos")->location();
    EXPECT_EQ(pos->module(), "Lesson");
    EXPECT_EQ(pos->key(), "pos");
    EXPECT_EQ(pos->kind(), IDataLocation::kKnowledgeBase);

    const auto rules = decision->Algorithm()->resultSets();
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules.front()->id(), 7u);
    // The cast is unchecked, so it relies on both rules having string criteria; another criteria
    // type in course.ini would make these two lines undefined behaviour.
    EXPECT_EQ(static_cast<IStringCriteria&>(*rules.front()->criteria()).text(), "1 > 0");
    EXPECT_EQ(static_cast<IStringCriteria&>(*rules.back()->criteria()).text(), "default")
        << "type Criteria reads the key Criteria";
    MAssetAware::ValueMap values;
    rules.front()->result()->getValues(values);
    ASSERT_EQ(values.count("bonus"), 1u);
    EXPECT_EQ(values["bonus"]->expression(), "2 + 1");
    Node lesson = rules.front()->result()->follower();
    // Both rules and the start point Alt lead to the lesson, and the address is the same each
    // time. Equal but separate copies would fail here.
    EXPECT_EQ(lesson.get(), rules.back()->result()->follower().get()) << "one section, one node";
    EXPECT_EQ(lesson.get(), alt->follower().get());
    auto* activity = as<IActivity>(lesson);
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->savePointType(), AActivity::kIncludeParent);
    EXPECT_FALSE(activity->visible());
    MAssetAware::ParameterMap parameters;
    activity->getParameters(parameters);
    ASSERT_EQ(parameters.size(), 2u);
    // A parameter comes in two forms: `greeting` names a bag and a key, while `other` names
    // another parameter and is looked up by its reference name.
    EXPECT_EQ(parameters["greeting"]->getBagName(), "Sounds");
    EXPECT_EQ(parameters["greeting"]->getKeyName(), "Hello");
    EXPECT_EQ(parameters["other"]->referenceName(), "greeting");
    auto info = activity->getActivityInfo();
    EXPECT_EQ(info->m_name, "Lesson info") << "read from the included file";
    EXPECT_EQ(info->m_difficulty, 2);
    EXPECT_EQ(info->m_scoring, "pct");
    auto actDef = activity->definition();
    EXPECT_EQ(actDef->action()->typeName(), "scene");
    EXPECT_EQ(actDef->action()->target(), "Intro");
    EXPECT_FALSE(actDef->action()->autoDone());
    MAssetAware::AssetKeyList assets;
    actDef->GetAssets(assets);
    std::vector<std::string> names;
    for (const auto& a : assets) {
        names.emplace_back(a.m_name);
        EXPECT_EQ(a.m_type, KeyAssetFile::kSceneRuntime);
    }
    // The order is part of the check: the scene the action targets comes first, followed by the
    // other assets.
    EXPECT_EQ(names, (std::vector<std::string>{"Intro", "Map", "Big Map"}));
    auto* link = as<IJoinNode>(activity->follower());
    ASSERT_NE(link, nullptr);
    // The loop runs from decision to rule result, lesson, link and back to the decision. As the
    // pointers are counted, it would keep itself alive after `root` is gone, which is why it is
    // cut at the end of the test.
    EXPECT_EQ(link->follower().get(), decision) << "the cycle closes on the cached decision";

    // To a Request and the stored gzip form and back: the same shape, written again to the same bytes.
    Request out("I", "c");
    // The names are seen from the stream: streamIn puts the graph into the request, and streamOut
    // further down builds a graph from the storage.
    IAGStreamRequest::streamIn(out, root);
    out.makeHeaderFinal(false);
    MemStorage packed(true);
    {
        // The compressor is closed and destroyed before `packed.m_buffer` is read, because gzip
        // data is complete only once its final block and trailer are written.
        GzipStorage gz(packed, 6);
        gz.Write(out.buffer().m_buffer.data(), static_cast<unsigned>(out.buffer().m_buffer.size()));
        gz.Close();
    }
    MemStorage stored(packed.m_buffer, false);
    GzipStorage inflating(stored, 6);
    Node back;
    IAGStreamStorage::streamOut(inflating, back);
    ASSERT_TRUE(back);
    Request again("I", "c");
    IAGStreamRequest::streamIn(again, back);
    again.makeHeaderFinal(false);
    // Comparing the two serialized forms covers everything the stream carries without naming each
    // field. It cannot show a field that the stream does not write at all.
    EXPECT_EQ(again.buffer().m_buffer, out.buffer().m_buffer);
    auto backDef = as<IActivityGraph>(back)->definition();
    auto* backDecision = as<IDecisionNode>(backDef->GetStartingPoint("Main", true)->follower());
    ASSERT_NE(backDecision, nullptr);
    auto backRules = backDecision->Algorithm()->resultSets();
    // Shared nodes must stay shared after reading: if the stream wrote the lesson once per
    // reference, the two rules and Alt would end at different objects.
    EXPECT_EQ(backRules.front()->result()->follower().get(), backRules.back()->result()->follower().get());
    EXPECT_EQ(backRules.front()->result()->follower().get(),
              backDef->GetStartingPoint("Alt", true)->follower().get());

    // There are now two cyclic graphs, the imported one and the one read back, and each needs its
    // own cut at the link after the lesson. Without this the counted pointers would never reach
    // zero.
    link->RemoveFollowers();
    as<IJoinNode>(as<IActivity>(backRules.front()->result()->follower())->follower())->RemoveFollowers();
}

// One row of the table in the next test. `messages` is compared with what a separate reader
// records, and `imports` with the result of importIni. An empty list is strict and means that
// nothing may be recorded; a filled list allows further messages beside the expected ones.
struct Case {
    const char* name;
    Files files;
    const char* entry;
    bool imports;                      // importIni of the node gives a node
    std::vector<const char*> messages; // texts recorded, each found as part of one message
};

// In this table the rows that expect messages are the rows whose import fails: for a node, a
// recorded message is enough to make importIni return null. A definition import is more lenient,
// as DefinitionImportsAndFailures shows.
TEST_F(Routing, RoutingFileCases) {
    // Builds D0 with definition G0, whose start point is D1 with definition G1, and so on up to
    // D70. The expected message names G64, so G0 to G63, 64 definitions, are accepted and the next
    // is refused. The chain must stay longer than the limit; G70 is named but has no section,
    // which does not matter as reading stops before it.
    const std::string deepChain = [] {
        std::string text = "[D0]\ntype = AG\ndefinition = G0\n";
        for (int i = 0; i < 70; ++i)
            text += "[G" + std::to_string(i) + "]\nname = g\nstartPoints = D" + std::to_string(i + 1) +
                    "\n[D" + std::to_string(i + 1) + "]\ntype = AG\ndefinition = G" + std::to_string(i + 1) +
                    "\n";
        return text;
    }();
    // How some rows work: %b is the section name up to the dot, so in A/B.c the follower %b.next
    // is A/B.next, and in plain it is plain.next. An action's target sits under a key named like
    // the action, hence `action = null` with `null = x`. Among the aliases, a has an unknown kind,
    // b lacks the dot between module and key, and c lacks a kind, while d:M.k@C is well formed and
    // is not expected in a message.
    std::vector<Case> cases = {
        {"no type",
         {{"r.ini", "[S]\nname = x\n"}},
         "S",
         false,
         {"Section: 'S' did not have a type set. Creating default stop node."}},
        {"%b in a dotted section",
         {{"r.ini", "[A/B.c]\ntype = start\nfollower = %b.next\n[A/B.next]\ntype = stop\n"}},
         "A/B.c",
         true,
         {}},
        {"%b in a plain section",
         {{"r.ini", "[plain]\ntype = start\nfollower = %b.next\n[plain.next]\ntype = stop\n"}},
         "plain",
         true,
         {}},
        {"missing follower section",
         {{"r.ini", "[S]\ntype = start\nfollower = Nowhere\n"}},
         "S",
         false,
         {"Invalid file format in file ", ". Could not find section 'Nowhere'"}},
        {"follower whose include is missing",
         {{"r.ini",
           "[A]\ntype = Activity\ndefinition = AD\nfollower = F\n[AD]\nname = a\naction = null\nnull = x\n"
           "[F]\ninclude = gone.ini\n"}},
         "A",
         false,
         {"Unable to open include file gone.ini referenced in section F", "F not found."}},
        {"graph without start points",
         {{"r.ini", "[G]\ntype = AG\ndefinition = GD\n[GD]\nname = g\n"}},
         "G",
         false,
         {"Creating default start node! Check 'GD' for error."}},
        {"start point that is no join",
         {{"r.ini", "[GD]\nname = g\nstartPoints = A\n[G]\ntype = AG\ndefinition = GD\n[A]\ntype = Activity\n"
                    "definition = AD\n[AD]\nname = a\naction = null\nnull = x\n"}},
         "G",
         false,
         {"Could not make start point from section A"}},
        {"rule the parser rejects",
         {{"r.ini", "[D]\ntype = Decision\nrules = R\n[R]\ntype = criteria\ncriteria = ((1\n"}},
         "D",
         false,
         {"Error parsing '((1'. Caught: ", "Error parsing '((1'"}},
        {"rule with an empty condition",
         {{"r.ini", "[D]\ntype = Decision\nrules = R\n[R]\ntype = criteria\n"}},
         "D",
         false,
         {"Error parsing ''"}},
        {"alias kinds",
         {{"r.ini", "[S]\ntype = stop\naliases = a:M.k@X b:Mk@T c:M.k d:M.k@C\n"}},
         "S",
         false,
         {"Alias invalid: a:M.k@X", "Alias invalid: b:Mk@T", "Alias invalid: c:M.k"}},
        {"values",
         {{"r.ini", "[S]\ntype = stop\nvalues = good, bad, blank\ngood = 1 + 2\nbad = (1 +\n"}},
         "S",
         false,
         {"Error parsing '(1 +'", "Possible error: blank = , in section S"}},
        {"parameters",
         {{"r.ini", "[S]\ntype = stop\nparameters = p, q\nq = (Hello)\n"}},
         "S",
         false,
         {"The parameter p is empty for S", "Bag name is empty: (Hello) for q"}},
        {"empty definition and info",
         {{"r.ini", "[A]\ntype = Activity\ninfo =\n[G]\ntype = AG\nlogName = x\n"}},
         "A",
         false,
         {"A has definition not found.", "A has no info assigned."}},
        {"log name without info",
         {{"r.ini", "[G]\ntype = AG\nlogName = x\n"}},
         "G",
         false,
         {"G has definition not found.", "We have logName = x, but no info!"}},
        {"information checks",
         {{"r.ini",
           "[A]\ntype = Activity\ndefinition = AD\ninfo = I\n[AD]\nname = a\naction = null\nnull = x\n"
           "[I]\ncategory = Cooking\n"}},
         "A",
         false,
         {"Name is empty for I", "Invalid category Cooking for I"}},
        {"activity definition checks",
         {{"r.ini", "[A]\ntype = Activity\ndefinition = AD\n[AD]\ndescription = d\n"}},
         "A",
         false,
         {"Name cannot be empty for a definition: AD",
          "Action cannot be empty for an activity definition: AD",
          "Action assignment cannot be empty for an activity definition: AD"}},
        {"unsafe include values",
         {{"r.ini",
           "[D]\ntype = Decision\nrules = a b c d\n[a]\ninclude = /etc/hostname\n[b]\ninclude = ../r.ini\n"
           "[c]\ninclude = x//r.ini\n[d]\ninclude = sub/\n"}},
         "D",
         false,
         {"Unable to open include file /etc/hostname", "Unable to open include file ../r.ini",
          "Unable to open include file x//r.ini", "Unable to open include file sub/"}},
        {"a file that includes itself",
         {{"r.ini", "[S]\ninclude = r.ini\n"}},
         "S",
         false,
         {"Include chain of section S"}},
        {"two files including each other",
         {{"r.ini", "[S]\ninclude = o.ini\n"}, {"o.ini", "[S]\ninclude = r.ini\n"}},
         "S",
         false,
         {"Include chain of section S"}},
        {"an included file without the section",
         {{"r.ini", "[S]\ninclude = o.ini\n"}, {"o.ini", "[T]\nx = 1\n"}},
         "S",
         false,
         {"Include chain of section S"}},
        {"include from a sub-folder, then its other sections",
         {{"r.ini", "[S]\ntype = start\nfollower = F\n[F]\ninclude = sub/more.ini\n[G]\ntype = link\n"},
          {"sub/more.ini", "[F]\ntype = link\nfollower = G\n[G]\ntype = stop\n"}},
         "S",
         true,
         {}},
        {"nesting through start points",
         {{"r.ini", deepChain}},
         "D0",
         false,
         {"Graph definitions nest too deeply at section G64"}},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure inside the loop, since the checks share the same
        // lines for all rows.
        SCOPED_TRACE(c.name);
        // Each row gets a folder of its own, and reading starts at r.ini in it, so a row with
        // several files must give its main file that name.
        const std::string file = writeTree(c.files) + "/r.ini";
        std::vector<std::string> messages;
        // The file is read twice: here for the messages and below through importIni for the
        // result. The two reads use separate readers and build separate nodes.
        Node node = readNode(file, c.entry, messages);
        for (const char* expected : c.messages) {
            // The text must lie within a single message; it is not matched across two. Rows can
            // therefore give just the stable part and leave out the temporary path.
            const bool found = std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
                return m.find(expected) != std::string::npos;
            });
            EXPECT_TRUE(found) << expected << "\nrecorded:\n" << joined(messages);
        }
        if (c.messages.empty()) {
            EXPECT_TRUE(messages.empty()) << joined(messages);
        }
        Node imported = AGIniParser::importIni(file.c_str(), c.entry);
        EXPECT_EQ(static_cast<bool>(imported), c.imports);
        // Both graphs are handled, as each has its own links. A failed import leaves a null node,
        // for which as<> gives null, so it is skipped.
        for (const Node& n : {node, imported}) {
            if (auto* decision = as<IDecisionNode>(n))
                decision->RemoveFollowers();
        }
    }
}

// Uses one reader for sections that do not depend on importIni accepting them. That lets it
// inspect results such as a decision with a missing rule, and compare nodes built by the same
// reader for shared or separate parts.
TEST_F(Routing, ShapesBuiltFromSections) {
    std::vector<std::string> messages;
    const std::string dir = writeTree(
        {{"r.ini",
          "[A/B.c]\ntype = start\nname = %k-%k\nfollower = %b.next\n[A/B.next]\ntype = stop\n"
          "[GD]\nname = g\nstartPoints = s1,s2 s3\ndefault = none\n"
          "[s1]\ntype = start\nname = one\n[s2]\ntype = start\nname = two\n[s3]\ntype = start\nname = three\n"
          "[Sc]\nname = n\naction = scene\nscene = Intro\n"
          "[Sc2]\nname = n\naction = scene\nscene = Intro\nassets = Intro, Map\n"
          "[Sp]\nname = n\naction = script\nscript = run\nassets = a b, c\n"
          "[Ev]\nname = n\naction = event\nevent = %b-ev\nautoDone = yes\n"
          "[D]\ntype = Decision\nrules = Gone R\n[R]\ntype = criteria\ncriteria = default\n"
          "[Two]\ntype = start\nfollower = A1\n[A1]\ntype = Activity\ndefinition = Sp\ninfo = I\nfollower = "
          "A2\n"
          "[A2]\ntype = Activity\ndefinition = Sp\ninfo = I\n[I]\nname = i\ncategory = Bench\n"}});
    const std::string file = dir + "/r.ini";
    AGIniParser reader(file.c_str());

    Node marked;
    reader.AssignAGNode("A/B.c", marked);
    reader.resolveFollowers();
    // The key is the full section name, so %k-%k in A/B.c becomes A/B.c-%k.
    EXPECT_EQ(marked->name(), "A/B.c-%k") << "only the first %k is replaced";
    EXPECT_EQ(as<IJoinNode>(marked)->follower()->type(), "stop");

    CountedPointer<IActivityGraphDefinition> graph;
    reader.AssignAGDef("GD", graph);
    // Start points may be separated by commas or spaces: "s1,s2 s3" gives three.
    EXPECT_EQ(graph->GetStartingPoints().size(), 3u);
    // The lookup uses the node's name, three, and not its section s3.
    EXPECT_TRUE(graph->GetStartingPoint("three", true));
    EXPECT_EQ(graph->defaultStart(), "") << "none: no default start point";

    // Sc has no asset list, yet its scene becomes an asset. Sc2 lists the same scene again and
    // still gets it once. In Sp the script name is not an asset, and names split only at commas,
    // so "a b, c" is two assets. In Ev the section has no dot, so %b-ev becomes Ev-ev. Where
    // autoDone is not set, the scene sections give false and the script section true.
    struct AssetCase {
        const char* section;
        std::vector<std::string> assets;
        KeyAssetFile::supportedType type;
        bool autoDone;
    } assetCases[] = {
        {"Sc", {"Intro"}, KeyAssetFile::kSceneRuntime, false},
        {"Sc2", {"Intro", "Map"}, KeyAssetFile::kSceneRuntime, false},
        {"Sp", {"a b", "c"}, KeyAssetFile::kAssetBagRuntime, true},
        {"Ev", {"Ev-ev"}, KeyAssetFile::kSceneRuntime, true},
    };
    for (const AssetCase& c : assetCases) {
        SCOPED_TRACE(c.section);
        // Declared inside the loop so each section starts from a null pointer, and a definition
        // left from the previous row cannot pass the check that follows.
        CountedPointer<IActivityDefinition> def;
        reader.AssignActDef(c.section, def);
        ASSERT_TRUE(def);
        MAssetAware::AssetKeyList assets;
        def->GetAssets(assets);
        std::vector<std::string> names;
        for (const auto& a : assets) {
            names.emplace_back(a.m_name);
            EXPECT_EQ(a.m_type, c.type);
        }
        EXPECT_EQ(names, c.assets);
        EXPECT_EQ(def->action()->autoDone(), c.autoDone);
    }

    Node decision;
    reader.AssignAGNode("D", decision);
    reader.resolveFollowers();
    const auto rules = as<IDecisionNode>(decision)->Algorithm()->resultSets();
    // The list keeps one entry for each name in `rules = Gone R`, so positions still match the ini
    // file. Code that walks the result sets of such a decision must expect a null entry.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_FALSE(rules.front()) << "a missing rule section keeps an empty entry";
    EXPECT_TRUE(rules.back());

    Node two;
    reader.AssignAGNode("Two", two);
    reader.resolveFollowers();
    auto* a1 = as<IActivity>(as<IJoinNode>(two)->follower());
    ASSERT_NE(a1, nullptr);
    auto* a2 = as<IActivity>(a1->follower());
    ASSERT_NE(a2, nullptr);
    // A1 and A2 both name the information section I, yet each gets its own object, so a change to
    // one activity's information does not reach the other.
    EXPECT_NE(a1->getActivityInfo().get(), a2->getActivityInfo().get())
        << "information is built per reference";
    // A change made through one activity's definition is seen by the other, since both point at a
    // single object.
    EXPECT_EQ(a1->definition().get(), a2->definition().get()) << "definitions are shared";
}

// Covers the importIni form that fills a definition and returns a bool, then sections whose type
// names are unknown, where importIni and a reader used directly behave differently.
TEST_F(Routing, DefinitionImportsAndFailures) {
    const std::string dir = writeTree(
        {{"r.ini", "[GD]\nname = g\n[Bad]\ntype = Nonsense\n[BadAct]\ntype = Activity\ndefinition = X\n"
                   "[X]\nname = x\naction = juggle\njuggle = y\n[BadRule]\ntype = Decision\nrules = R\n"
                   "[R]\ntype = weird\n[Bad2]\nname = b\nstartPoints = Bad\n"}});
    const std::string file = dir + "/r.ini";
    CountedPointer<IActivityGraphDefinition> def;
    // GD has no start points. For a graph node the same gap makes the import return null; here the
    // definition is accepted with a generated start point.
    ASSERT_TRUE(AGIniParser::importIni(file.c_str(), "GD", def))
        << "warnings do not fail a definition import";
    auto start = def->GetStartingPoint("Default Start", true);
    ASSERT_TRUE(start);
    EXPECT_EQ(def->defaultStart(), "Default Start");
    EXPECT_EQ(as<IJoinNode>(start->follower())->joinType(), IJoinNode::kStop);

    // The target is filled beforehand to show that a failed import leaves it alone. Three failures
    // are tried: a missing section, an exception while reading and a missing file.
    CountedPointer<IActivityGraphDefinition> kept(new IActivityGraphDefinition());
    IActivityGraphDefinition* before = kept.get();
    EXPECT_FALSE(AGIniParser::importIni(file.c_str(), "Missing", kept));
    EXPECT_FALSE(AGIniParser::importIni(file.c_str(), "Bad2", kept)) << "an unknown node type raises";
    EXPECT_FALSE(AGIniParser::importIni((dir + "/none.ini").c_str(), "GD", kept));
    // `kept` has owned the object throughout unless an import replaced it, so equal addresses mean
    // that it was not touched.
    EXPECT_EQ(kept.get(), before);

    // Each entry has an unknown name at another level: a node type (Nonsense), an action (juggle)
    // and a rule type (weird). importIni turns the exception into a null node, while the reader
    // lets it through with code 3.
    for (const char* entry : {"Bad", "BadAct", "BadRule"}) {
        EXPECT_FALSE(AGIniParser::importIni(file.c_str(), entry)) << entry;
        AGIniParser reader(file.c_str());
        Node node;
        try {
            reader.AssignAGNode(entry, node);
            reader.resolveFollowers();
            // Reached only when neither call above threw, so a reader that quietly accepts the
            // section fails the test.
            ADD_FAILURE() << entry;
        } catch (const IException& e) {
            EXPECT_EQ(e.code(), 3) << entry;
        }
        // Placed after the catch so that it runs whether or not reading threw; the reader may
        // already have built nodes before the exception.
        reader.unhookBuiltNodes();
    }
    EXPECT_FALSE(AGIniParser::importIni((dir + "/none.ini").c_str(), "GD"));
}

// The path "main.ini" has no folder part to put before the include's name, so inc.ini has to be
// found relative to the working directory.
TEST_F(Routing, FileWithoutFolderIncludesFromTheCurrentDirectory) {
    const std::string dir =
        writeTree({{"main.ini", "[S]\ntype = start\nfollower = F\n[F]\ninclude = inc.ini\n"},
                   {"inc.ini", "[F]\ntype = stop\n"}});
    // The working directory belongs to the whole process, so it is saved here and must be put back
    // for the tests that follow.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Node node = AGIniParser::importIni("main.ini", "S");
    // Restored before the node is checked: a failed ASSERT leaves the test at once, and the
    // process would stay in a folder that is about to be removed.
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_TRUE(node);
    EXPECT_EQ(as<IJoinNode>(node)->follower()->type(), "stop");
}

// Ten thousand activities in a row, each the follower of the one before. A reader that called
// itself for each follower would need ten thousand nested calls; resolving followers in a loop
// keeps the depth constant. When `node` goes out of scope the same long chain is released, so
// destruction is exercised at this length too.
TEST_F(Routing, LongChainsDoNotDeepenTheStack) {
    std::string text = "[S]\ntype = start\nfollower = A0\n[Def]\nname = d\naction = null\nnull = x\n";
    const int count = 10000;
    for (int i = 0; i < count; ++i) {
        text += "[A" + std::to_string(i) + "]\ntype = Activity\ndefinition = Def\n";
        // The last activity, A9999, gets no follower key, so the reader must supply the stop node
        // that is checked at the end.
        if (i + 1 < count)
            text += "follower = A" + std::to_string(i + 1) + "\n";
    }
    const std::string file = writeTree({{"r.ini", text}}) + "/r.ini";
    Node node = AGIniParser::importIni(file.c_str(), "S");
    ASSERT_TRUE(node);
    int seen = 0;
    Node at = as<IJoinNode>(node)->follower();
    // The loop ends at the first node that is not an activity. `node` still holds the head of the
    // chain, so moving `at` forward frees nothing.
    while (auto* activity = as<IActivity>(at)) {
        ++seen;
        at = activity->follower();
    }
    // The count shows that no activity was dropped or left unlinked in the middle, which the final
    // stop node alone would not reveal.
    EXPECT_EQ(seen, count);
    EXPECT_EQ(at->type(), "stop");
}

} // namespace aginiparsertest
