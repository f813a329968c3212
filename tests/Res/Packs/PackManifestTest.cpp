// The manifest reader against manifests written by an independent Python writer (struct, gzip, hashlib),
// each checked with `gzip -t` before it is read.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Res/Packs/PackManifest.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Values/IException.h"

namespace packmanifesttest {

using testsupport::dataPath;
using testsupport::runProgram;
using testsupport::ScopedTempDir;

// Three distinct 32-digit checksums. Since a pack path carries the checksum of the item it came
// from, a path in an expectation shows which of two items with the same name was kept.
const std::string kA = "0123456789abcdef0123456789abcdef";
const std::string kB = "fedcba9876543210fedcba9876543210";
const std::string kC = "00112233445566778899aabbccddeeff";

// Writes the manifest described by `json` as `name` in `dir`, checks it with gzip -t, returns its md5.
std::string writeManifest(const ScopedTempDir& dir, const std::string& name, const std::string& json) {
    // The stream is a temporary, destroyed at the end of this statement. That closes and flushes
    // the file before Python opens it.
    std::ofstream(dir / (name + ".json")) << json;
    // The writer's printed output is taken as the checksum, so the script must print nothing else.
    std::string md5 = runProgram({"/usr/bin/python3", dataPath("Res/pack_manifest_writer.py"), "manifest",
                                  dir / (name + ".json"), dir / name});
    runProgram({"gzip", "-t", dir / name});
    return md5;
}

// The blocks in "deps" belong to the declared scenes and bag parts by position. Within a block the
// nesting is project index, bag index, part indices: the first one names project 0, bag 0 and
// parts 1, 1 and 0, that is "p7" twice and the empty part once. Names repeat on purpose, exactly
// or in another case, to show for each table which item is kept.
const char* kFull = R"({
  "url": "https://repo.example/x", "rev": "r42",
  "start": [["Begin", "0123456789abcdef0123456789abcdef"], ["Begin", "fedcba9876543210fedcba9876543210"]],
  "node": [["N1", "00112233445566778899aabbccddeeff"]],
  "classpacks": [["com.ex", "0123456789abcdef0123456789abcdef"], ["com.ex", "fedcba9876543210fedcba9876543210"]],
  "projects": [
    {"name": "Proj", "scenes": [["Intro", "0123456789abcdef0123456789abcdef"], ["intro", "00112233445566778899aabbccddeeff"]],
     "bags": [{"name": "Bag", "parts": [["", 0, "fedcba9876543210fedcba9876543210"], ["p7", 7, "00112233445566778899aabbccddeeff"]]}]},
    {"name": "PROJ", "scenes": [["Intro", "fedcba9876543210fedcba9876543210"], ["Second", "0123456789abcdef0123456789abcdef"]], "bags": []}
  ],
  "deps": [ [[0, [[0, [1, 1, 0]]]]], [], [], [[0, [[0, []]]]], [[0, [[0, [0]]]]], [] ]
})";

// Reads one manifest that fills each table and compares the paths the reader builds from names,
// numbers and checksums.
TEST(PackManifestTest, ReadsTablesPathsAndDependencies) {
    ScopedTempDir dir;
    writeManifest(dir, "global.m.manifest", kFull);
    CapturedLog log;
    PackManifest m;
    // ASSERT rather than EXPECT, because the rest of the test reads tables that only a successful
    // call fills.
    ASSERT_TRUE(PackManifest::readPackManifestFromDisk(dir.path(), "global.m.manifest", m));
    EXPECT_EQ(m.m_sourceRepoUrl, "https://repo.example/x");
    EXPECT_EQ(m.m_sourceRevision, "r42");
    EXPECT_EQ(log.linesWith("Successfully read pack manifest").size(), 1u);

    // Later routing and class-pack items replace earlier ones.
    EXPECT_EQ(m.m_startRouting.at("Begin"), "Begin." + kB + ".start");
    EXPECT_EQ(m.m_nodeRouting.at("N1"), "N1." + kC + ".node");
    // The path is built from the folder, the package name, the checksum and the extension, while
    // the map key stays the bare package name.
    EXPECT_EQ(m.m_classPacks.at("com.ex").name, "/classpacks/com.ex." + kB + ".classpack");
    EXPECT_EQ(m.m_classPacks.at("com.ex").check, kB);
    EXPECT_EQ(m.m_classPacks.at("com.ex").routing, 0u);

    // "Proj" and "PROJ" are one project; scene names keep their case; a repeated scene keeps the first item.
    ASSERT_EQ(m.m_projects.size(), 1u);
    // This spelling occurs in neither record, so finding the project shows that the lookup itself
    // ignores case.
    const ProjectManifest* p = m.getProjectManifest("pRoJ");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m.getProjectManifest("Other"), nullptr);
    // Four scene items were declared over the two records. The second "Intro" is a repeat, which
    // leaves "Intro", "intro" and "Second".
    ASSERT_EQ(p->m_scenePacks.size(), 3u);
    // The last argument picks the table: false looks among the scenes, true among the bag parts. A
    // scene has no part, so that name is empty.
    const PackEntry* intro = p->getPackEntry("", "Intro", "", false);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->m_packPath, "/packs/Proj_Intro_scene." + kA + ".pack");
    EXPECT_EQ(intro->m_checksum, kA);
    EXPECT_EQ(p->getPackEntry("", "intro", "", false)->m_packPath, "/packs/Proj_intro_scene." + kC + ".pack");
    // "Second" was declared under "PROJ". The records are merged, yet the path keeps the spelling
    // of the record that declared the scene, which matters where file names are case-sensitive.
    EXPECT_EQ(p->getPackEntry("", "Second", "", false)->m_packPath,
              "/packs/PROJ_Second_scene." + kA + ".pack");

    // Bag parts: the empty part has no number; part 7 is "007"; lookups ignore case.
    const PackEntry* whole = p->getPackEntry("proj", "BAG", "", true);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->m_packPath, "/packs/Proj_Bag_bag." + kB + ".pack");
    const PackEntry* p7 = p->getPackEntry("PROJ", "bag", "P7", true);
    ASSERT_NE(p7, nullptr);
    // The path carries the number padded to three digits, not the key "p7". The key serves only
    // for the lookup.
    EXPECT_EQ(p7->m_packPath, "/packs/Proj_Bag_bag_007." + kC + ".pack");
    EXPECT_EQ(p7->m_partNumber, 7);
    // An unknown part gives null and does not fall back to the whole bag, although that entry
    // exists.
    EXPECT_EQ(p->getPackEntry("Proj", "Bag", "p8", true), nullptr);

    // The same part named twice gives one locator; the repeated "Intro" of the second record adds its block
    // to the first entry.
    std::set<BagLocator> expected{BagLocator("Proj", "Bag", "p7"), BagLocator("Proj", "Bag", "")};
    // The indices 1, 1, 0 collapse to two locators because the dependencies are a set.
    EXPECT_EQ(intro->m_dependencies.size(), 2u);
    for (const BagLocator& l : expected)
        EXPECT_EQ(intro->m_dependencies.count(l), 1u) << l.m_part;
    EXPECT_TRUE(whole->m_dependencies.empty()); // a bag reference with no part indices adds nothing
}

// One row of the failure table. A non-empty `json` goes through the Python writer, otherwise `raw`
// is written as it stands, and a `raw` of "-" means that no file is created at all.
struct FailureCase {
    const char* label;
    std::string json;   // empty: the file is written from `raw`
    std::string raw;
    std::string logged; // expected error line; empty: nothing logged
};

// Each row makes a file the reader must reject, then checks three things: the call returns false,
// the manifest passed in keeps its earlier contents, and the expected error is logged once.
TEST(PackManifestTest, FailuresKeepThePreviousManifest) {
    // One project with no scenes and one bag with one part, so block 0 of "deps" belongs to that
    // part and 0 is the only valid index at each level.
    const std::string deps = R"("projects": [{"name": "P", "scenes": [], "bags": [{"name": "B", "parts": [["k", 1, ")" +
                             kA + R"("]]}]}], )";
    // The last three rows each put a 1 at one level of the block and keep the other levels at 0.
    // Project, bag and part index are thus refused separately, each with its own message. The part
    // number 1000 is the first that no longer fits the three digits used in paths.
    const std::vector<FailureCase> cases = {
        {"missing file", "", "-", ""},
        {"empty file", "", "", "Error opening file. It was empty: "},
        {"not gzip", "", "plain text", "Error, unknown exception when unzipping file: "},
        {"bad magic", R"({"magic": 3735928558})", "", "Error opening file. Magic number invalid"},
        {"cut record", std::string(R"({"projects": [{"name": "P", "scenes": [["S", ")") + kA + R"("]]}], "cut": 30})",
         "", "Error, unknown exception when parsing manifest bytes: "},
        {"part 1000", R"({"projects": [{"name": "P", "bags": [{"name": "B", "parts": [["k", 1000, ")" + kA + R"("]]}]}]})",
         "", "Error, unknown exception when parsing manifest bytes: "},
        {"project index", "{" + deps + R"("deps": [[[1, [[0, [0]]]]]]})", "",
         "Error, dependency proj index exceeds project array for entry: B"},
        {"bag index", "{" + deps + R"("deps": [[[0, [[1, [0]]]]]]})", "",
         "Error, dependency bag index exceeds added bag array for entry: B"},
        {"part index", "{" + deps + R"("deps": [[[0, [[0, [1]]]]]]})", "",
         "Error, dependency bag index exceeds added key array for entry: B"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder for each row. With a shared one, a file "m" left by an earlier row could
        // hide a missing file.
        ScopedTempDir dir;
        // An empty `raw` still creates the file, with no bytes in it. That is what separates the
        // "empty file" row from "missing file".
        if (!c.json.empty())
            writeManifest(dir, "m", c.json);
        else if (c.raw != "-")
            std::ofstream(dir / "m") << c.raw;
        PackManifest m;
        // These two values mark the old state. A reader that filled its argument while parsing
        // would lose or extend them in the rows that fail late, such as the bad dependency
        // indices.
        m.m_sourceRevision = "previous";
        m.m_startRouting["Old"] = "old.start";
        // Capturing starts after the file is written, so the lines checked below come from the
        // read alone.
        CapturedLog log;
        EXPECT_FALSE(PackManifest::readPackManifestFromDisk(dir.path(), "m", m));
        EXPECT_EQ(m.m_sourceRevision, "previous");
        EXPECT_EQ(m.m_startRouting.size(), 1u);
        // A missing file is the one failure that is not logged.
        if (c.logged.empty())
            EXPECT_TRUE(log.lines().empty());
        else
            EXPECT_EQ(log.linesWith(c.logged).size(), 1u);
    }
}

// A refused name drops its own item and not the whole manifest, so the read still succeeds. The
// refused items must go on counting as positions, or later dependency blocks and indices would
// shift.
TEST(PackManifestTest, UnusableNamesAreLeftOutKeepingDeclarationPositions) {
    ScopedTempDir dir;
    // Entry 0 (a scene climbing out with "..") and entry 2 (a bag name giving an empty component) are
    // refused; entry 1's and entry 3's blocks still land on the right entries; a "\" in a name becomes a
    // folder.
    const std::string json = R"({"start": [["../x", ")" + kA + R"("], ["ok", ")" + kA + R"("]],
      "classpacks": [["a\\b", ")" + kB + R"("], ["nul\u0000x", ")" + kB + R"("]],
      "projects": [{"name": "P", "scenes": [["x\\..\\..\\up", ")" + kA + R"("], ["Fine", ")" + kB + R"("]],
        "bags": [{"name": "a\\\\b", "parts": [["k", 1, ")" + kA + R"("]]},
                 {"name": "B", "parts": [["k", 2, ")" + kC + R"("]]}]}],
      "deps": [[[0, [[1, [0]]]]], [[0, [[1, [0]]]]], [], [[0, [[0, [0]]]]]]})";
    writeManifest(dir, "m", json);
    CapturedLog log;
    PackManifest m;
    ASSERT_TRUE(PackManifest::readPackManifestFromDisk(dir.path(), "m", m));
    // The four are the start item "../x", the class pack with a NUL in its name, the scene that
    // climbs out and the bag "a\\b" with its two backslashes.
    EXPECT_EQ(log.linesWith("Refusing manifest item").size(), 4u);
    EXPECT_EQ(m.m_startRouting.count("../x"), 0u);
    EXPECT_EQ(m.m_startRouting.at("ok"), "ok." + kA + ".start");
    ASSERT_EQ(m.m_classPacks.size(), 1u);
    // The key keeps the backslash as declared. Only the path has it turned into a folder
    // separator.
    EXPECT_EQ(m.m_classPacks.at("a\\b").name, "/classpacks/a/b." + kB + ".classpack");
    const ProjectManifest* p = m.getProjectManifest("P");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_scenePacks.size(), 1u);
    const PackEntry* fine = p->getPackEntry("P", "Fine", "", false);
    ASSERT_NE(fine, nullptr);
    // Block 1 names bag index 1. The refused bag still holds index 0, so 1 means "B".
    EXPECT_EQ(fine->m_dependencies, (std::set<BagLocator>{BagLocator("P", "B", "k")}));
    ASSERT_EQ(p->m_bagPacks.size(), 1u);
    const PackEntry* bag = p->getPackEntry("P", "B", "k", true);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->m_packPath, "/packs/P_B_bag_002." + kC + ".pack");
    // Block 3 names bag index 0, the refused bag. It has no pack entry, but its name still
    // resolves as a dependency.
    EXPECT_EQ(bag->m_dependencies, (std::set<BagLocator>{BagLocator("P", "a\\\\b", "k")}));
}

// Covers the two rules the parser rests on: a read past the end throws and moves nothing, and
// checksum bytes become two lower-case digits each.
TEST(PackManifestTest, ByteStreamBoundsAndDigits) {
    SimpleByteStream s(ByteString(std::basic_string<unsigned char>{0x00, 0xff, 0x10, 0xab}));
    unsigned char two[2];
    s.readAndAdvance(2, two);
    try {
        // Two bytes remain and three are asked for. `two` has room for two only, so the check must
        // come before any copying.
        s.readAndAdvance(3, two);
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kGeneral);
        EXPECT_EQ(e.message(), "read past end of buffer");
    }
    // The failed read left the position where the first read had put it.
    EXPECT_EQ(s.position(), 2u);
    SimpleByteStream d(ByteString(std::basic_string<unsigned char>(16, 0x0a)));
    // The initial "x" shows that the digits are appended and the string is not replaced.
    QXString<char> hex = "x";
    d.readMd5AsString(hex);
    // Each byte 0x0a must give "0a". Dropping the leading zero would yield 16 digits instead of
    // 32.
    EXPECT_EQ(hex, "x0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a");
}

} // namespace packmanifesttest
