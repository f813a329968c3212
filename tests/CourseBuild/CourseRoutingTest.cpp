// The routing step of the course builder over small courses: a curriculum becomes its entry point and graph
// definitions, streamed and compressed as the server and routing packs deliver them (read back by Python's
// gzip module and by the program's own graph reader), with oids and an index; the faults of routing sources
// fail the build with the file and the reason; the same sources give the same bytes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseOids.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "TestSupport/RoutedCourse.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Storage/MemStorage.h"

namespace courseroutingtest {

namespace fs = std::filesystem;
using coursebuild::CourseOids;

// Reads the whole file as raw bytes, still compressed; the callers decide how to inflate them. A
// file that does not open gives no bytes and no error.
ByteString bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ByteString(
        ByteString::base_type(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// The index is opened anew for each lookup, so a value comes from the file the build wrote and not
// from anything the build context still holds in memory.
std::string indexValue(const fs::path& output, const std::string& section, const char* key) {
    ConfigFile index(QXString<char>((output / "routing/index.ini").c_str()), false);
    return index.findValue(QXString<char>(section.c_str()), key, IVariant(""), false).toString().c_str();
}

// The start node a built entry point holds, read as the program reads routing entry points.
CountedPointer<AGNode> entryNodeOf(const fs::path& file) {
    MemStorage stored(bytesOf(file), false);
    // An entry point is read through an inflating storage laid over the stored bytes, so both
    // storages have to live until streamOut is done. Despite its name streamOut is the reading
    // direction here: it fills `root`.
    GzipStorage inflating(stored, 6);
    CountedPointer<AGNode> root;
    IAGStreamStorage::streamOut(inflating, root);
    return root;
}

// The graph definition a built Deferred<oid> file holds, read as the program reads deferred definitions.
CountedPointer<IActivityGraphDefinition> definitionOf(const fs::path& file) {
    MemStorage stored(bytesOf(file), false);
    CountedPointer<IActivityGraphDefinition> definition;
    // Unlike the entry point, a deferred definition goes to the reader still compressed:
    // uncompress does the inflating itself, so no GzipStorage stands in between.
    IAGStreamStorage::uncompress(stored, definition, 0);
    return definition;
}

// Every file below `root`, by relative path, with its bytes.
std::map<std::string, ByteString> treeOf(const fs::path& root) {
    // Directory iteration has no fixed order. Keyed by relative path, two trees compare equal when
    // they hold the same files with the same bytes, whatever order they were visited in.
    std::map<std::string, ByteString> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).string()] = bytesOf(entry.path());
    return files;
}

// Each test gets its own directory and context, but builds within one test share both, as they all
// go to the same output path. The context is declared after the directory and is therefore
// destroyed first, while the directory still exists.
class CourseRoutingTest : public testing::Test {
protected:
    // Builds the routing of `source` into <dir>/out.
    bool build(const fs::path& source) {
        // prepareBuild runs before each build, so a test may call this several times with
        // different sources on the one context.
        testsupport::prepareBuild(m_ctx, source, m_dir / "out");
        return coursebuild::buildRouting(m_ctx);
    }
    fs::path out() const { return m_dir / "out"; }

    testsupport::ScopedTempDir m_dir;
    coursebuild::BuildContext m_ctx;
};

// Starts from the index: the curriculum's section gives its oid and the entry point's oid, and the
// entry point's section gives the oid of the definition it depends on. Those numbers then have to
// agree with the index sections, the file names and the nodes read back from the files.
TEST_F(CourseRoutingTest, ACurriculumBecomesItsEntryPointAndDefinitionsAsServed) {
    ASSERT_TRUE(build(testsupport::routedCourseSources())) << testsupport::faultsOf(m_ctx);

    const uint32_t curriculum = std::stoul(indexValue(out(), "Curriculum.sample", "Oid"));
    const uint32_t entry = std::stoul(indexValue(out(), "Curriculum.sample", "EntryPoint"));
    const std::string entrySection = "EntryPoint." + std::to_string(entry);
    EXPECT_EQ(indexValue(out(), entrySection, "Name"), "Sample");
    EXPECT_EQ(indexValue(out(), entrySection, "Curriculum"), std::to_string(curriculum));
    EXPECT_EQ(indexValue(out(), entrySection, "Version"), "1");
    // The lessons are deferred: the entry point carries their definition as a stub and depends on it.
    const uint32_t lessons = std::stoul(indexValue(out(), entrySection, "Depends"));
    EXPECT_EQ(indexValue(out(), "Definition." + std::to_string(lessons), "Deferred"), "true");
    EXPECT_EQ(indexValue(out(), "Definition." + std::to_string(lessons), "Name"), "Sample course");
    // Both ends of the range belong to it. The check covers a curriculum, an entry point and a
    // graph definition, the three kinds of oid this course's index yields here.
    for (uint32_t oid : {curriculum, entry, lessons}) {
        EXPECT_GE(oid, CourseOids::kFirst);
        EXPECT_LE(oid, CourseOids::kLast);
    }

    // Python's gzip module finds in each file one whole message of the system's protocol.
    const std::string deferred = "Deferred" + std::to_string(lessons);
    const std::string checked = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import gzip, struct, sys\n"
         "for path in sys.argv[1:]:\n"
         "    m = gzip.decompress(open(path, 'rb').read())\n"
         "    total, names = struct.unpack('<I', m[4:8])[0], m[16:26]\n"
         "    print(m[:3] == b'QX\\x01', total == len(m), names, m[-4:] == b'\\x0fEND')\n",
         (out() / "routing/Sample").string(), (out() / "routing" / deferred).string()});
    // One line per file in the order of the arguments, entry point first. In the inflated message,
    // bytes 4 to 7 hold a little-endian length that must equal the size of the whole message, and
    // bytes 16 to 25 the ten letters of Supervisor. A file that is missing or not gzip ends the
    // script early, so the text differs.
    EXPECT_EQ(checked, "True True b'Supervisor' True\nTrue True b'Supervisor' True\n");

    // The program reads the entry point as a start node before a graph node whose definition is a stub.
    CountedPointer<AGNode> start = entryNodeOf(out() / "routing/Sample");
    // These have to be assertions that stop the test: the static casts below check nothing, so a
    // null pointer or a node of another kind would be undefined behaviour there.
    ASSERT_TRUE(start && start->isJoin());
    EXPECT_EQ(static_cast<IJoinNode&>(*start).joinType(), IJoinNode::kStart);
    EXPECT_EQ(std::string(start->name()), "Sample");
    EXPECT_EQ(start->NodeId(), entry);
    CountedPointer<AGNode> course = static_cast<IJoinNode&>(*start).follower();
    // The same guard for the next cast: only a graph node may be treated as an IActivityGraph.
    ASSERT_TRUE(course && course->isGraphNode());
    CountedPointer<IActivityGraphDefinition> stub = static_cast<IActivityGraph&>(*course).definition();
    ASSERT_TRUE(stub);
    EXPECT_TRUE(stub->isDeferred());
    EXPECT_EQ(stub->oid(), lessons);
    // The stub carries the oid by which the real definition is found but none of its content, so
    // no starting points may show up before the deferred file is read.
    EXPECT_TRUE(stub->GetStartingPoints().empty());

    // The definition itself: the curriculum's activities behind its start point, the decision's rules.
    CountedPointer<IActivityGraphDefinition> definition = definitionOf(out() / "routing" / deferred);
    ASSERT_TRUE(definition);
    EXPECT_FALSE(definition->isDeferred());
    EXPECT_EQ(definition->oid(), lessons);
    EXPECT_EQ(std::string(definition->defaultStart()), "Begin");
    // A set, because the order in which the definition lists its activities is not part of what is
    // promised here.
    std::set<std::string> activities;
    for (const CountedPointer<AActivity>& activity : definition->GetActivityList())
        activities.insert(activity->name().c_str());
    EXPECT_EQ(activities, (std::set<std::string>{"Hello", "Counting", "Colours"}));
    // A vector, because the order of the rules counts. Rules of a second decision node would be
    // appended to it and fail the comparison below, so this also expects just one node with rules.
    std::vector<std::string> rules;
    for (const CountedPointer<AGNode>& node : definition->GetNodeList())
        if (node->isDecision())
            for (const CountedPointer<ResultSet>& rule :
                 static_cast<IDecisionNode&>(*node).Algorithm()->resultSets()) {
                QXString<char> text;
                rule->criteria()->PrintOn(text);
                rules.push_back(text.c_str());
                // The printed form must be valid input for the parser again, which is checked for
                // the default rule as well as for the comparison.
                EXPECT_TRUE(CriteriaParser(text, true).criteria()) << text;
            }
    EXPECT_EQ(rules, (std::vector<std::string>{"{favourite} = 'numbers'", "default"}));
}

TEST_F(CourseRoutingTest, FaultsOfRoutingSourcesFailTheBuildWithFileAndReason) {
    // A start node and an activity that are complete except for the section [actDefinition]. The
    // cases append that section, so the fault they provoke lies in it alone.
    const std::string chain =
        "[main]\ntype = start\nname = Sample\nfollower = act\n"
        "[act]\ntype = Activity\nname = Act\ndefinition = actDefinition\ninfo = actInfo\n"
        "[actInfo]\nname = Act\ncategory = Teach\n";
    // The definition states its own oid. Used in two files it makes two definitions claim 77, and
    // the file read second, b.ini, is the one to be blamed.
    const std::string idDefinition = "[d]\nname = D\nid = 77\nstartPoints = s\n[s]\ntype = start\nname = S\n";
    struct Case {
        const char* what;
        std::map<std::string, std::string> files; // below the course's sources
        std::string file;                         // the file the fault names
        std::string says;
    };
    // Where the place has numbers they are line and column counted from 1. In the case of the bad
    // criterion the criteria key is on the seventh line, and "criteria = " takes eleven
    // characters, so the expression starts at column 12, giving a.ini:7:12. Its call has two
    // arguments, 1 and {level}, where three are needed.
    const std::vector<Case> cases{
        {"no entry point",
         {{"routing/a.ini", "[start]\ntype = start\nname = A\n"}},
         "routing/a.ini",
         "Could not find section 'main'"},
        {"an unknown node type",
         {{"routing/a.ini", "[main]\ntype = Lecture\nname = A\n"}},
         "routing/a.ini",
         "Lecture is not a registered factory"},
        {"a criterion that does not parse (with its line and column)",
         {{"routing/a.ini", "[main]\ntype = Decision\nname = A\nrules = r\n"
                            "[r]\ntype = criteria\ncriteria = between(1, {level})\n"}},
         "routing/a.ini:7:12",
         "[r] criteria: between and ifelse take three arguments"},
        {"a scene the course does not have",
         {{"routing/a.ini", chain + "[actDefinition]\nname = Act\naction = scene\nscene = Sample.Missing\n"},
          {"scenes/Sample.Hello.json", "{}"}},
         "routing/a.ini",
         "the activity \"Act\" needs the scene \"Sample.Missing\", which the course does not have "
         "(scenes/Sample.Missing.json)"},
        {"an asset bag the course does not have",
         {{"routing/a.ini",
           chain + "[actDefinition]\nname = Act\naction = script\nscript = Go\nassets = Sample.Bag\n"}},
         "routing/a.ini",
         "needs the asset bag \"Sample.Bag\", which the course does not have (bags/Sample.Bag.json)"},
        {"an asset name that is no project and name",
         {{"routing/a.ini",
           chain + "[actDefinition]\nname = Act\naction = scene\nscene = ../../etc/passwd\n"}},
         "routing/a.ini",
         "names the asset \"../../etc/passwd\", which is no <project>.<name>"},
        {"two entry points of one name",
         {{"routing/a.ini", "[main]\ntype = start\nname = Same\n"},
          {"routing/b.ini", "[main]\ntype = start\nname = Same\n"}},
         "routing/b.ini",
         "the entry point is named \"Same\", as the entry point of a.ini is"},
        {"an entry point that cannot name a file",
         {{"routing/a.ini", "[main]\ntype = start\nname = ../up\n"}},
         "routing/a.ini",
         "cannot name a routing file"},
        {"one oid for two definitions",
         {{"routing/a.ini", "[main]\ntype = AG\nname = A\ndefinition = d\n" + idDefinition},
          {"routing/b.ini", "[main]\ntype = AG\nname = B\ndefinition = d\n" + idDefinition}},
         "routing/b.ini",
         "has the oid 77, which the graph definition \"D\" of a has already"},
        {"a runtime format version that is no number",
         {{"course.ini", "[Course]\nName = T\n[Supervisor]\nRuntimeFormatVersion = new\n"}},
         "course.ini",
         "[Supervisor] RuntimeFormatVersion \"new\" is no version number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = m_dir / "src";
        // Without this the files of an earlier case would stay, such as a b.ini with a second
        // entry point, and bring their own faults into the next case.
        fs::remove_all(source);
        fs::create_directories(source / "routing");
        // A sound course.ini is written first and the case's files after it. The case about the
        // version number relies on that order: its own course.ini replaces this one.
        std::ofstream(source / "course.ini") << "[Course]\nName = T\nDomain = t\n";
        for (const auto& [name, text] : c.files) {
            // A case may put files into directories that do not exist yet, such as scenes. For
            // routing, which does, the call changes nothing.
            fs::create_directories((source / name).parent_path());
            std::ofstream(source / name) << text;
        }
        EXPECT_FALSE(build(source));
        const std::string faults = testsupport::faultsOf(m_ctx);
        // The ": " right after the name means that the fault gives just the place the case states:
        // a.ini without a position must not be followed by a line number.
        EXPECT_NE(faults.find((source / c.file).string() + ": "), std::string::npos) << faults;
        EXPECT_NE(faults.find(c.says), std::string::npos) << faults;
        EXPECT_FALSE(fs::exists(out() / "routing/index.ini"));
    }
}

// The second build goes to the same output path as the first, so the first tree is held in memory,
// bytes included, before it starts.
TEST_F(CourseRoutingTest, TheSameSourcesGiveTheSameBytes) {
    ASSERT_TRUE(build(testsupport::routedCourseSources())) << testsupport::faultsOf(m_ctx);
    // Only the routing step runs here, so the test commits the course ini itself before it takes
    // the tree.
    ASSERT_TRUE(m_ctx.courseIni->commit());
    const std::map<std::string, ByteString> first = treeOf(out());
    ASSERT_TRUE(build(testsupport::routedCourseSources())) << testsupport::faultsOf(m_ctx);
    ASSERT_TRUE(m_ctx.courseIni->commit());
    const std::map<std::string, ByteString> second = treeOf(out());
    // Keeps the comparison from passing on two empty trees: an index, an entry point and a
    // deferred definition make at least three files.
    EXPECT_GE(first.size(), 3u);
    EXPECT_TRUE(first == second);
    // A build that sets the published runtime format version copies it, as a plain number.
    const fs::path source = m_dir / "versioned";
    // The section is appended to a copy, so the shared test data stays as it is for other tests.
    fs::copy(testsupport::routedCourseSources(), source, fs::copy_options::recursive);
    std::ofstream(source / "course.ini", std::ios::app) << "[Supervisor]\nRuntimeFormatVersion = 0x90045\n";
    ASSERT_TRUE(build(source)) << testsupport::faultsOf(m_ctx);
    // The value is written in hexadecimal and must come out in decimal: 0x90045 is 9 * 65536 + 69
    // = 589893.
    EXPECT_EQ(
        std::string(
            m_ctx.courseIni->findValue("Supervisor", "RuntimeFormatVersion", IVariant(""), false).toString()),
        "589893");
}

} // namespace courseroutingtest
