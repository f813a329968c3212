/*
 * Checks the calls of ISupervisor against a test server that gives prepared replies. The usual
 * path is that answer() or server.fail() sets what a command gets back, a method of the proxy is
 * called, and the return value, the caller's outputs or the request received are compared with
 * expected values. commandCases supplies a call for the rows of IResSuper::commandTable, and the
 * first test runs them row by row. The others go into single rules: validated fetches, outputs
 * after a false flag, commands that catch exceptions, graphs with the wrong root, and keep-alive
 * while publishing.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Net/SocketTestSupport.h"
#include "Net/Wire/AuthToken.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Client/SupervisorTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "Utils/Files/FileVer.h"
#include "Utils/System/ITime.h"

namespace iressupertest {

using supervisortest::SupervisorFixture;

using Rule = IResSuper::FlagRule;
using Call = std::function<void(ISupervisor&)>;

// Requests are compared as hex text, so that a mismatch is printed in a form that can be read byte
// by byte.
std::string hexOf(const ByteString& b) {
    return testsupport::hex(b);
}

// Makes a new object on each call. A case that needs the same object twice has to keep the
// pointer, as publishAssetDescs does.
CountedPointer<IAssetDesc> sceneDesc() {
    return CountedPointer<IAssetDesc>(new IAssetDesc("Scenes\\Intro", 7, KeyAssetFile::kSceneRuntime));
}

// One case per command: the call with the reference's arguments, the reply the server gives ("" for the
// one-way commands) and what the reply must leave in the outputs.
struct CommandCase {
    // The key in the command table and the name the server answers under. It differs from the
    // method's name in one case: getAGDefinition sends getAGDefn.
    const char* command;
    const char* method; // the golden request's name
    // Names a prepared reply, not its content. Commands whose replies have the same shape share
    // one, such as "flag_true" or "lists".
    const char* reply;
    // Makes the call and checks its outputs. A failed ASSERT inside leaves just this function, so
    // the row loop still goes on to compare the time-out and the request bytes.
    Call call;
};

// The order is free, because the row loop looks a case up by its command. A new row in the command
// table needs a case here, or that loop stops with "no case for".
std::vector<CommandCase> commandCases() {
    return {
        {"getSchedule", "getSchedule", "getSchedule_true",
         [](ISupervisor& s) {
             std::list<KeyedRawData> items;
             std::map<unsigned int, OidSet> sets;
             ASSERT_TRUE(s.getSchedule(AuthToken(77, "T"), items, sets));
             ASSERT_EQ(items.size(), 1u);
             EXPECT_EQ(items.front().m_validator, RawDataValidator(31, 0x11223344, 2));
             EXPECT_EQ(items.front().m_data.m_buffer,
                       ByteString(reinterpret_cast<const unsigned char*>("abc"), 3));
             const OidSet& deps = items.front().m_dependencies;
             // Copied into a std::set so that the comparison does not depend on the order in which
             // the OidSet is walked.
             EXPECT_EQ(std::set<unsigned int>(deps.begin(), deps.end()), (std::set<unsigned int>{5, 6}));
             // A missing key 40 would be added here as an empty set, so it shows up as size 0 and
             // not as a crash.
             EXPECT_EQ(sets[40].size(), 2u);
         }},
        {"getAssetDesc", "getAssetDesc", "getAssetDesc_true",
         [](ISupervisor& s) {
             CountedPointer<IAssetDesc> desc;
             ASSERT_TRUE(s.getAssetDesc("Scenes\\Intro", "S", desc));
             ASSERT_TRUE(desc.get());
             EXPECT_EQ(desc->m_name, "Scenes\\Intro");
             EXPECT_EQ(desc->m_revision, 7u);
         }},
        {"getAssetVer", "getAssetVer", "getAssetVer_true",
         [](ISupervisor& s) {
             unsigned int version = 0;
             ASSERT_TRUE(s.getAssetVer("update.manifest", "R", version));
             EXPECT_EQ(version, 12u);
         }},
        {"setAssetVer", "setAssetVer", "flag_true",
         [](ISupervisor& s) { EXPECT_TRUE(s.setAssetVer("Scenes\\Intro", "S", 9)); }},
        {"getAGDefn", "getAGDefinition", "getAGDefn_found",
         [](ISupervisor& s) {
             MemStorage data(true);
             // Both are in-out values: the call gets the caller's numbers and leaves the server's.
             // The version goes from 3 to 4; the checksum is the same number before and after, so
             // its replacement is shown by the validated fetch test, which starts from 0x55.
             unsigned int checksum = 0xA1B2C3D4, version = 3;
             // Starts as true, so the false expected below must have been written by the call.
             bool upToDate = true;
             OidSet depends;
             // This id must be gone afterwards. Reading into an OidSet merges with what it holds,
             // so the call has to replace the set and not just read into it.
             depends.insert(99);
             ASSERT_TRUE(s.getAGDefinition(501, data, checksum, version, upToDate, depends));
             EXPECT_FALSE(upToDate);
             EXPECT_EQ(data.m_buffer, ByteString(reinterpret_cast<const unsigned char*>("graph-bytes"), 11));
             EXPECT_EQ(checksum, 0xA1B2C3D4u);
             EXPECT_EQ(version, 4u);
             EXPECT_EQ(std::set<unsigned int>(depends.begin(), depends.end()),
                       (std::set<unsigned int>{7, 8}));
         }},
        {"getAssetProject", "getAssetProject", "getAssetProject_found",
         [](ISupervisor& s) {
             QXString<char> name;
             MemStorage data(true);
             unsigned int checksum = 0, version = 0;
             bool upToDate = false;
             OidSet depends;
             ASSERT_TRUE(s.getAssetProject(601, name, data, checksum, version, upToDate, depends));
             EXPECT_EQ(name, "ProjA");
             EXPECT_EQ(checksum, 0x01020304u);
             EXPECT_EQ(version, 6u);
             EXPECT_EQ(depends.count(9), 1u);
         }},
        {"getAssetProjects", "getAssetProjects", "getAssetProjects_true",
         [](ISupervisor& s) {
             // The validators of the copies the caller already has; they travel in the request and
             // their order is part of the bytes compared later.
             std::list<RawDataValidator> have{RawDataValidator(1, 2, 3), RawDataValidator(4, 5, 6)};
             std::list<KeyedRawData> items;
             ASSERT_TRUE(s.getAssetProjects(have, items));
             EXPECT_EQ(items.size(), 1u);
         }},
        {"getProjectOid", "getProjectOid", "getProjectOid",
         [](ISupervisor& s) { EXPECT_EQ(s.getProjectOid("/"), 4242u); }},
        {"getProjectOids", "getProjectOids", "getProjectOids_true",
         [](ISupervisor& s) {
             std::map<QXString<char>, unsigned int> oids{{"Beta", 50}};
             ASSERT_TRUE(s.getProjectOids({"Alpha", "Beta"}, oids));
             EXPECT_EQ(oids["Alpha"], 1u);
             EXPECT_EQ(oids["Beta"], 50u); // a key already present keeps its value
         }},
        {"getCurriculumInfo", "getCurriculumInfo", "getCurriculumInfo_two",
         [](ISupervisor& s) {
             OidSet ids;
             ids.insert({11, 12, 13});
             std::map<unsigned int, OidSet> info;
             // False means incomplete here, not empty: three ids are asked for, two come back, and
             // both stay in the map.
             EXPECT_FALSE(s.getCurriculumInfo(ids, info)); // two of three
             EXPECT_EQ(info.size(), 2u);
             EXPECT_EQ(info[12].size(), 2u);
         }},
        {"getStartPoints", "getStartPoints", "getStartPoints_joins",
         [](ISupervisor& s) {
             std::list<KeyedRawData> items;
             ASSERT_TRUE(s.getStartPoints(std::vector<unsigned int>{21, 22}, items));
             EXPECT_EQ(items.size(), 2u);
         }},
        {"publishAssetDescs", "publishAssetDescs", "flag_true",
         [](ISupervisor& s) {
             CountedPointer<IAssetDesc> desc = sceneDesc();
             // The same object twice, not two equal ones, so the golden request also fixes how a
             // repeated object is written.
             std::list<CountedPointer<IAssetDesc>> descs{desc, desc};
             EXPECT_TRUE(s.publishAssetDescs(descs));
         }},
        {"publishAssetDesc", "publishAssetDesc", "flag_true",
         [](ISupervisor& s) {
             CountedPointer<IAssetDesc> desc = sceneDesc();
             EXPECT_TRUE(s.publishAssetDesc(desc));
         }},
        {"publishFileTimes", "publishFileTimes", "flag_true",
         [](ISupervisor& s) {
             EXPECT_TRUE(s.publishFileTimes("Scenes\\Intro", ITime(1700000000), ITime(1700000100)));
         }},
        {"getFileTimes", "getFileTimes", "getFileTimes_true",
         [](ISupervisor& s) {
             ITime first(0), second(0);
             ASSERT_TRUE(s.getFileTimes("Scenes\\Intro", first, second));
             EXPECT_EQ(first.seconds(), 1700000000);
             EXPECT_EQ(second.seconds(), 1700000100);
         }},
        {"getUniqueAssetName", "getUniqueAssetName", "getUniqueAssetName_ok",
         [](ISupervisor& s) {
             QXString<char> unique;
             ASSERT_TRUE(s.getUniqueAssetName("Pic", 2, unique));
             EXPECT_EQ(unique, "Pic_2");
         }},
        {"getAssetFileVerWithUniqueName", "getAssetFileVerWithUniqueName",
         "getAssetFileVerWithUniqueName_true",
         [](ISupervisor& s) {
             FileVer ver("old", 1, 77);
             ASSERT_TRUE(s.getAssetFileVerWithUniqueName(ver, "Pic_2"));
             EXPECT_EQ(ver.name, "Pic");
             EXPECT_EQ(ver.revision, 5u);
             EXPECT_EQ(ver.size, 77u); // only the name and the revision travel
         }},
        {"getUniqueNameToFileVerMap", "getUniqueNameToFileVerMap", "getUniqueNameToFileVerMap_true",
         [](ISupervisor& s) {
             std::map<QXString<char>, FileVer> vers{{"Pic_1", FileVer("Pic", 4, 100)}};
             ASSERT_TRUE(s.getUniqueNameToFileVerMap(vers));
             ASSERT_EQ(vers.size(), 1u); // replaced, not merged
             EXPECT_EQ(vers["Pic_2"].revision, 5u);
         }},
        {"deletePublishedAsset", "deletePublishedAsset", "flag_true",
         [](ISupervisor& s) { EXPECT_TRUE(s.deletePublishedAsset("Old")); }},
        {"assignCurriculum", "assignCurriculum", "flag_true",
         [](ISupervisor& s) { EXPECT_TRUE(s.assignCurriculum(1, 2, 3)); }},
        {"assignStartPoint", "assignStartPoint", "flag_true",
         [](ISupervisor& s) { EXPECT_TRUE(s.assignStartPoint(4, 5, 6)); }},
        {"getEntryPointList", "getEntryPointList", "lists",
         [](ISupervisor& s) {
             std::list<QXString<char>> names;
             // Three entries against a reply with two, so the list has to shrink as well as be
             // overwritten.
             std::list<unsigned int> oids{9, 9, 9};
             s.getEntryPointList(2, names, oids);
             EXPECT_EQ(names, (std::list<QXString<char>>{"Math", "Read"}));
             EXPECT_EQ(oids, (std::list<unsigned int>{1, 2})); // resized to the received count
         }},
        {"getUnusedEntryPointList", "getUnusedEntryPointList", "lists",
         [](ISupervisor& s) {
             std::list<QXString<char>> names;
             std::list<unsigned int> oids;
             s.getUnusedEntryPointList(names, oids);
             EXPECT_EQ(names.size(), 2u);
         }},
        {"getCurriculumPackageList", "getCurriculumPackageList", "lists",
         [](ISupervisor& s) {
             std::list<QXString<char>> names;
             std::list<unsigned int> oids;
             s.getCurriculumPackageList(names, oids);
             EXPECT_EQ(oids.size(), 2u);
         }},
        {"deleteCurriculum", "deleteCurriculum", "", [](ISupervisor& s) { s.deleteCurriculum(7, 8); }},
        {"deleteCurriculumEx", "deleteCurriculumEx", "",
         [](ISupervisor& s) {
             // A one-way command gives nothing back to check, so this case rests on the request
             // bytes that the row loop compares.
             OidSet ids;
             ids.insert({1, 2});
             s.deleteCurriculumEx(9, ids, IResSuper::kParallel);
         }},
        {"flushAppCache", "flushAppCache", "", [](ISupervisor& s) { s.flushAppCache(); }},
        {"wipeAppCache", "wipeAppCache", "", [](ISupervisor& s) { s.wipeAppCache(); }},
        {"getUserEntryPoints", "getUserEntryPoints", "getUserEntryPoints_full",
         [](ISupervisor& s) {
             std::list<RawDataValidator> entries;
             ITime stamp(0);
             std::map<unsigned int, OidSet> sets;
             ASSERT_TRUE(s.getUserEntryPoints(77, entries, stamp, sets));
             ASSERT_EQ(entries.size(), 1u);
             EXPECT_EQ(entries.front().m_crc, 0x0A0B0C0Du);
             EXPECT_EQ(stamp.seconds(), 1700000000);
             EXPECT_EQ(sets[3].count(4), 1u);
         }},
        {"findAssetDescs", "findAssetDescs", "findAssetDescs",
         [](ISupervisor& s) {
             std::list<CountedPointer<IAssetDesc>> descs;
             // The reply holds two entries for one object. They must come out as the same pointer,
             // not as two equal copies.
             s.findAssetDescs("Scenes\\*", descs);
             ASSERT_EQ(descs.size(), 2u);
             ASSERT_TRUE(descs.front().get());
             EXPECT_EQ(descs.front().get(), descs.back().get()); // the second names the first by number
         }},
        {"getPubRTFormatVersion", "getPubRTFormatVersion", "getPubRTFormatVersion",
         [](ISupervisor& s) { EXPECT_EQ(s.getPubRTFormatVersion(), 0x90045u); }},
        {"updatePubRTFormatVersion", "updatePubRTFormatVersion", "flag_true",
         [](ISupervisor& s) {
             EXPECT_TRUE(s.updatePubRTFormatVersion(0x90045, "note", AuthToken(1234, "TOKEN-sv-55"), true));
         }},
        {"getGlobalManifestChecksum", "getGlobalManifestChecksum", "getGlobalManifestChecksum_false",
         [](ISupervisor& s) {
             QXString<char> checksum;
             EXPECT_FALSE(s.getGlobalManifestChecksum("global.manifest", checksum));
             EXPECT_EQ(checksum, "abc123"); // read whatever the flag
         }},
        {"getCurriculum", "getCurriculum", "getCurriculum_graph",
         [](ISupervisor& s) {
             CountedPointer<agapi::IActivityGraph> graph;
             ASSERT_TRUE(s.getCurriculum(900, graph));
             ASSERT_TRUE(graph.get());
             EXPECT_EQ(graph->name(), "Course");
         }},
        {"publishCurriculum", "publishCurriculum", "publishCurriculum",
         [](ISupervisor& s) {
             CountedPointer<agapi::IActivityGraph> graph(new agapi::IActivityGraph("Course"));
             EXPECT_EQ(s.publishCurriculum(graph, true), 77u);
         }},
        {"dbPublishCurriculum", "dbPublishCurriculum", "dbPublishCurriculum",
         [](ISupervisor& s) {
             QXString<char> text;
             EXPECT_EQ(s.dbPublishCurriculum(5, "a", "b", text), 99u);
             EXPECT_EQ(text, "done");
         }},
    };
}

// Every command row: the request's bytes equal the reference's, the time-out is the row's, a one-way command
// reads nothing, and the reply lands in the outputs.
TEST_F(SupervisorFixture, EveryCommandRowSendsTheReferenceBytesWithItsTimeout) {
    // The loop runs over the command table and not over the cases, so a row without a case is
    // noticed.
    const std::vector<CommandCase> cases = commandCases();
    for (const IResSuper::Command& row : IResSuper::commandTable()) {
        SCOPED_TRACE(row.command);
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const CommandCase& c) {
            // Turned into a string so that the text is compared and not the address of the
            // literal.
            return std::string(c.command) == row.command;
        });
        ASSERT_NE(it, cases.end()) << "no case for " << row.command;
        // An empty reply name and the row's one-way mark must agree; otherwise the test would
        // prepare the wrong kind of answer below.
        EXPECT_EQ(std::string(it->reply).empty(), row.oneWay);
        if (row.oneWay)
            server.silence(row.command); // nothing comes back: a wait for a reply would fail
        else
            answer(row.command, it->reply);
        // A value that no expected time-out uses, so a call that sets none cannot pass on the
        // number left by the row before.
        proxy.lastTimeout = -99;
        it->call(proxy);
        // A row with the default mark ends up as 8 on this proxy, while a number of its own is
        // used as it stands: getAGDefn has 300 and must arrive as 300.
        const int expected = row.timeout == IResSuper::cm_defaultTimeout ? 8 : row.timeout;
        EXPECT_EQ(proxy.lastTimeout, expected);
        // A one-way call can return before the server has taken in the request. The wait is at
        // most 3000 * 10 ms, about 30 seconds, and ends as soon as the request is counted.
        for (int i = 0; i < 3000 && server.count(row.command) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The golden file goes by the method's name, so for the command getAGDefn it is
        // "request_getAGDefinition".
        EXPECT_EQ(hexOf(lastRequest(row.command)), hexOf(golden(std::string("request_") + it->method)));
    }
}

// The command's table row names a time-out that the reference reads back; an unknown command is refused.
TEST(IResSuperTable, RowsAreUniqueAndUnknownCommandsRefused) {
    std::set<std::string> seen;
    // insert() reports false for a name already in the set, which is how a second row for one
    // command is found.
    for (const IResSuper::Command& row : IResSuper::commandTable())
        EXPECT_TRUE(seen.insert(row.command).second) << row.command;
    EXPECT_EQ(IResSuper::commandRow("getAGDefn").timeout, 300);
    // Caught by hand and not with EXPECT_THROW, because the exception's code is checked too.
    try {
        IResSuper::commandRow("noSuchCommand");
        FAIL();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kNotFound);
    }
}

// One reply together with the whole state expected after it. The caller starts from the same
// values each time: checksum 0x55, version 3, dependency 99 and the data "held".
struct FetchCase {
    const char* reply;
    bool result;
    bool upToDate;
    unsigned int checksum, version;
    std::set<unsigned int> depends;
    const char* data;
};

// The validated fetch: an up-to-date copy changes only the version; an unknown definition changes nothing; a
// found one replaces everything, the checksum's bytes kept in the server's order (from a big-endian server
// A1 B2 C3 D4 arrives as those bytes, which this little-endian host reads as 0xD4C3B2A1).
TEST_F(SupervisorFixture, ValidatedFetchUpToDateNotFoundAndFound) {
    // Read against those starting values, the first row changes just the version, from 3 to 8, and
    // the second leaves checksum, version, dependencies and data as they were. The last two differ
    // only in the checksum, because its bytes are not converted while the version 4 is.
    const std::vector<FetchCase> cases = {
        {"getAGDefn_upToDate", true, true, 0x55u, 8, {99}, "held"},
        {"getAGDefn_notFound", false, false, 0x55u, 3, {99}, "held"},
        {"getAGDefn_found", true, false, 0xA1B2C3D4u, 4, {7, 8}, "graph-bytes"},
        {"getAGDefn_found_big", true, false, 0xD4C3B2A1u, 4, {7, 8}, "graph-bytes"},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.reply);
        answer("getAGDefn", c.reply);
        MemStorage data(true);
        data.assume(ByteString(reinterpret_cast<const unsigned char*>("held"), 4), false);
        unsigned int checksum = 0x55, version = 3;
        // Starts as the opposite of what is expected, so the call has to write the flag in each
        // case, even when the definition is not found.
        bool upToDate = !c.upToDate;
        OidSet depends;
        depends.insert(99);
        EXPECT_EQ(proxy.getAGDefinition(501, data, checksum, version, upToDate, depends), c.result);
        EXPECT_EQ(upToDate, c.upToDate);
        EXPECT_EQ(checksum, c.checksum);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(std::set<unsigned int>(depends.begin(), depends.end()), c.depends);
        // Built from pointer and length, so surplus bytes after the expected text would make the
        // comparison fail.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.m_buffer.data()), data.m_buffer.size()),
                  c.data);
    }
}

// A false flag leaves outputs alone or empties them, as the command's row says.
TEST_F(SupervisorFixture, FalseFlagsLeaveOrEmptyOutputsAsTabled) {
    // The table's rule is checked beside the behaviour it stands for, so that changing one without
    // the other fails.
    EXPECT_EQ(IResSuper::commandRow("getSchedule").rule, Rule::kUntouched);
    answer("getSchedule", "getSchedule_false");
    // One entry in the list and one in the map, so that untouched (size 1) can be told from
    // emptied (size 0).
    std::list<KeyedRawData> items(1);
    std::map<unsigned int, OidSet> sets{{1, OidSet()}};
    EXPECT_FALSE(proxy.getSchedule(77, items, sets));
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(sets.size(), 1u);

    EXPECT_EQ(IResSuper::commandRow("getAssetVer").rule, Rule::kUntouched);
    answer("getAssetVer", "getAssetVer_false");
    unsigned int version = 41;
    EXPECT_FALSE(proxy.getAssetVer("update.manifest", "R", version));
    EXPECT_EQ(version, 41u);

    EXPECT_EQ(IResSuper::commandRow("getProjectOids").rule, Rule::kEmptied);
    answer("getProjectOids", "flag_false");
    std::map<QXString<char>, unsigned int> oids{{"Alpha", 1}};
    EXPECT_FALSE(proxy.getProjectOids({"Alpha"}, oids));
    EXPECT_TRUE(oids.empty());

    EXPECT_EQ(IResSuper::commandRow("getUserEntryPoints").rule, Rule::kEmptied);
    answer("getUserEntryPoints", "flag_false");
    std::list<RawDataValidator> entries(2);
    // The emptying covers the list and the map but not the stamp: 5 is still there after the false
    // flag.
    ITime stamp(5);
    sets = {{1, OidSet()}};
    EXPECT_FALSE(proxy.getUserEntryPoints(77, entries, stamp, sets));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(sets.empty());
    EXPECT_EQ(stamp.seconds(), 5);

    // A reply ending after the stamp: true, and the sets emptied.
    answer("getUserEntryPoints", "getUserEntryPoints_stamp");
    // Filled again because the call before emptied it; otherwise the final check would hold
    // without the call doing anything.
    sets = {{1, OidSet()}};
    EXPECT_TRUE(proxy.getUserEntryPoints(77, entries, stamp, sets));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(stamp.seconds(), 1700000000);
    EXPECT_TRUE(sets.empty());

    // A true flag with an empty unique name is no answer.
    answer("getUniqueAssetName", "getUniqueAssetName_empty");
    QXString<char> unique = "kept";
    EXPECT_FALSE(proxy.getUniqueAssetName("Pic", 2, unique));
}

// The six catching commands log "Caught ..." at level 4 and return the flag read so far; the others let the
// exception through.
TEST_F(SupervisorFixture, CatchingCommandsLogAndReturnTheFlagReadSoFar) {
    // The calls expect false because the failure comes in place of a reply, before a flag could be
    // read. They would fail on an exception as well, since nothing here catches one.
    const std::vector<std::pair<const char*, Call>> catching = {
        {"publishFileTimes",
         [](ISupervisor& s) { EXPECT_FALSE(s.publishFileTimes("n", ITime(1), ITime(2))); }},
        {"getFileTimes",
         [](ISupervisor& s) {
             ITime a(0), b(0);
             EXPECT_FALSE(s.getFileTimes("n", a, b));
         }},
        {"getUniqueAssetName",
         [](ISupervisor& s) {
             QXString<char> u;
             EXPECT_FALSE(s.getUniqueAssetName("n", 1, u));
         }},
        {"getAssetFileVerWithUniqueName",
         [](ISupervisor& s) {
             FileVer v;
             EXPECT_FALSE(s.getAssetFileVerWithUniqueName(v, "u"));
         }},
        {"getUniqueNameToFileVerMap",
         [](ISupervisor& s) {
             std::map<QXString<char>, FileVer> m;
             EXPECT_FALSE(s.getUniqueNameToFileVerMap(m));
         }},
        {"deletePublishedAsset", [](ISupervisor& s) { EXPECT_FALSE(s.deletePublishedAsset("n")); }},
    };
    for (const auto& [command, call] : catching) {
        SCOPED_TRACE(command);
        // A catching command must have a flag to return, so its row cannot carry the rule for
        // commands without one.
        EXPECT_NE(IResSuper::commandRow(command).rule, Rule::kNone);
        server.fail(command, 3075);
        // Made anew for each command, so the count of exactly one line is not disturbed by the
        // commands before.
        testsupport::LogCapture log;
        call(proxy);
        const auto lines = log.matching("Caught");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, AppLog::kWarning);
        EXPECT_NE(lines[0].text.find("IResSuper"), std::string::npos);
    }

    // A reply cut after a true flag: the flag read so far comes back.
    answer("getAssetFileVerWithUniqueName", "flag_true");
    FileVer ver("kept", 3, 0);
    testsupport::LogCapture log;
    EXPECT_TRUE(proxy.getAssetFileVerWithUniqueName(ver, "u"));
    EXPECT_EQ(log.matching("Caught").size(), 1u);
    EXPECT_EQ(ver.revision, 3u);

    // A command that does not catch.
    server.fail("getAssetVer", 3075);
    unsigned int version = 0;
    EXPECT_THROW(proxy.getAssetVer("a", "R", version), IException);
}

// No server at all: the catching command is false and logs; no exception leaves it.
TEST_F(SupervisorFixture, UnreachableServerIsFalseForTheCatchingCommands) {
    Endpoint nowhere;
    {
        // The listener is there to obtain a real port and is gone at the end of the block, so that
        // nothing listens at the endpoint when the call is made.
        sockettest::LoopbackListener closed;
        nowhere = closed.endpoint();
    }
    // A supervisor of its own, because the fixture's proxy is the one that talks to the running
    // server.
    ISupervisor lost;
    lost.useSpecificEndpoint(nowhere);
    testsupport::LogCapture log;
    EXPECT_FALSE(lost.deletePublishedAsset("Old"));
    const auto lines = log.matching("Caught");
    // More than one line is allowed here, unlike in the test above; the last one has to be the
    // warning.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, AppLog::kWarning);
}

// Start points as joins: every item's gzip payload is inflated and read as a graph; a root that is no join
// stops the reading with 9218 and keeps the joins added before it.
TEST_F(SupervisorFixture, StartPointsAsJoins) {
    answer("getStartPoints", "getStartPoints_joins");
    std::map<QXString<char>, CountedPointer<agapi::IJoinNode>> joins;
    // Put under the name that one of the replies' joins also has, to show that the caller's node
    // wins over the received one.
    CountedPointer<agapi::IJoinNode> mine(new agapi::IJoinNode("Start2"));
    joins["Start2"] = mine;
    std::list<KeyedRawData> items;
    ASSERT_TRUE(proxy.getStartPoints(std::vector<unsigned int>{21, 22}, joins, items));
    // Asserted before the lookups: for a missing "Start1" operator[] would add an empty pointer,
    // and isJoin() would be called on it.
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_TRUE(joins["Start1"]->isJoin());
    EXPECT_EQ(joins["Start2"].get(), mine.get()); // a name already present keeps its node

    // The first item is a join and a later one is not. Joins are added one at a time as they are
    // read, so "Start1" is already in the map when the exception comes, and a caller that catches
    // it must expect a partly filled map.
    answer("getStartPoints", "getStartPoints_nonJoin");
    joins.clear();
    items.clear();
    try {
        proxy.getStartPoints(std::vector<unsigned int>{21, 22}, joins, items);
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kCurriculumData);
        EXPECT_NE(std::string(e.message()).find("Expected entry point to be join"), std::string::npos);
    }
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(joins.begin()->first, "Start1");

    answer("getStartPoints", "flag_false");
    joins.clear();
    EXPECT_FALSE(proxy.getStartPoints(std::vector<unsigned int>{21}, joins, items));
    EXPECT_TRUE(joins.empty());
}

// A curriculum whose root is no activity graph is refused and the caller's pointer kept; publishing a null
// graph sends nothing.
TEST_F(SupervisorFixture, CurriculumRootCheckedAndNullGraphNotPublished) {
    answer("getCurriculum", "getCurriculum_join");
    CountedPointer<agapi::IActivityGraph> graph(new agapi::IActivityGraph("Mine"));
    // The raw address is kept so that the check below is for the same object, not for a graph that
    // merely looks equal.
    agapi::IActivityGraph* before = graph.get();
    try {
        proxy.getCurriculum(900, graph);
        FAIL() << "no exception";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), IException::kNetBadType);
    }
    EXPECT_EQ(graph.get(), before);

    CountedPointer<agapi::IActivityGraph> none;
    // The largest unsigned int stands for "not published" here, so a caller has to test for it and
    // not for zero.
    EXPECT_EQ(proxy.publishCurriculum(none, true), 4294967295u);
    // No reply was prepared and none is needed: the count of zero shows that the call returned
    // before sending.
    EXPECT_EQ(server.count("publishCurriculum"), 0);
}

// The client's socket to the server as `ss` shows it.
std::string clientSocketState(const Endpoint& server) {
    return testsupport::runProgram({"ss", "-tnoH", "state", "established", "dst",
                                    std::string(server.host) + ":" + std::to_string(server.port)});
}

// Polls for up to about 30 seconds until the socket has or lacks the keep-alive timer as asked,
// since the change need not be visible at once.
bool waitForSocketState(const Endpoint& server, bool keepalive) {
    for (int i = 0; i < 3000; ++i) {
        const std::string state = clientSocketState(server);
        // An empty text is no answer either way: without this test a missing connection would
        // count as keep-alive being off.
        if (!state.empty() && (state.find("keepalive") != std::string::npos) == keepalive)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// While the server holds a publish reply, TCP keep-alive is on for our socket; it is off after the reply, and
// stays on after an exchange that throws.
TEST_F(SupervisorFixture, PublishingKeepsTheConnectionAlive) {
    // Shared between the test and the code that builds the reply, which waits on it, so it has to
    // be atomic.
    std::atomic<bool> release{false};
    server.answerWith("publishCurriculum", [&](Request& reply) {
        // Holds the reply back until the test has looked at the socket. The limit of about 60
        // seconds keeps a failed test from hanging and is longer than the 30 seconds of
        // waitForSocketState, so the reply is still held while that polls.
        for (int i = 0; i < 6000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        reply << 77u;
    });
    unsigned int result = 0;
    // The call blocks until the reply comes, so it runs on a thread of its own while the test
    // inspects the socket and then releases the reply.
    std::thread publisher([&] {
        CountedPointer<agapi::IActivityGraph> graph(new agapi::IActivityGraph("Course"));
        result = proxy.publishCurriculum(graph, true);
    });
    // EXPECT and not ASSERT: leaving the test here would destroy a thread that has not been
    // joined, which ends the program, and release would never be set.
    EXPECT_TRUE(waitForSocketState(server.endpoint(), true)) << clientSocketState(server.endpoint());
    release = true;
    // Joined before result is read; result is a plain variable and the join is what makes the
    // other thread's write visible.
    publisher.join();
    EXPECT_EQ(result, 77u);
    EXPECT_TRUE(waitForSocketState(server.endpoint(), false)) << clientSocketState(server.endpoint());

    // Keep-alive was just seen to be off, so finding it on after this failed call shows that the
    // call switched it on and that the exception skipped switching it off.
    server.fail("publishCurriculum", 3075);
    CountedPointer<agapi::IActivityGraph> graph(new agapi::IActivityGraph("Course"));
    EXPECT_THROW(proxy.publishCurriculum(graph, false), IException);
    EXPECT_TRUE(waitForSocketState(server.endpoint(), true)) << clientSocketState(server.endpoint());
}

} // namespace iressupertest
