// "Supervisor" of the course server through the program's own clients (ISupervisor, IResSuper, the
// Supervisor engine's CSuperCache, the asset projects), against the server process over a course built by
// the builder's steps: a logged-in learner's entry points and their start nodes, graph definitions fetched
// and validated, what is refused (another learner's entry points, unknown oids, commands the program never
// sends on its way through a course), the store's asset descriptors and projects, the published runtime
// format version and the global manifest checksum. Checksums and compressed bytes are checked with Python's
// zlib and gzip modules.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseServer/CourseClientSupport.h"
#include "Net/Wire/AuthToken.h"
#include "Net/Wire/Endpoint.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Client/IResSuper.h"
#include "Res/Projects/FileAssetProjectStore.h"
#include "Res/Projects/IAssetProject.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AGStreamBridge.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "TestSupport/RoutedCourse.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/System/ITime.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace supervisorservicetest {

namespace fs = std::filesystem;

ByteString fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ByteString(
        ByteString::base_type(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// zlib's CRC-32 of a file, as Python computes it.
uint32_t zlibCrcOf(const fs::path& file) {
    return static_cast<uint32_t>(std::stoul(testsupport::runProgram(
        {"/usr/bin/python3", "-c", "import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))",
         file.string()})));
}

// The scenes and asset bags of the store of the course the tests build.
const std::vector<std::pair<std::string, uint32_t>>& storeAssets() {
    static const std::vector<std::pair<std::string, uint32_t>> assets{{"QX\\Sample\\Hello.irt", 3},
                                                                      {"QX\\Sample\\Shapes.iab", 2}};
    return assets;
}

// Whether the server's log shows `text` within a minute (one-way requests are handled after the sender moved
// on, the later on a busy machine).
bool serverLogs(const testsupport::CourseServerProcess& server, const std::string& text) {
    for (int i = 0; i < 1200; ++i) {
        if (server.log().find(text) != std::string::npos)
            return true;
        usleep(50000);
    }
    return false;
}

// Expects `call` to throw the IException of `code`.
template <class Call> void expectRefused(Call call, int code, const std::string& what) {
    try {
        call();
        ADD_FAILURE() << what << " was answered";
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), code) << what << ": " << e.message();
    }
}

// The client side against a server of the routing tests' course (with the sample course's learners),
// networking started with that server as name server, and the curriculum classes registered.
class SupervisorServiceTest : public courseclient::CourseClientFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(testsupport::buildRoutedCourse(m_dir.path(), course(), storeAssets()), "");
        serve(course().string());
        m_classes.emplace();
    }
    void TearDown() override {
        m_classes.reset();
        CourseClientFixture::TearDown();
    }

    fs::path course() const { return m_dir / "course"; }
    std::optional<courseclient::CurriculumClasses> m_classes;
    // A value of the built course's routing index.
    uint32_t indexed(const std::string& section, const char* key) const {
        ConfigFile index(QXString<char>((course() / "routing/index.ini").c_str()), false);
        return static_cast<uint32_t>(std::stoul(
            index.findValue(QXString<char>(section.c_str()), key, IVariant("0"), false).toString().c_str()));
    }
    uint32_t curriculumOid() const { return indexed("Curriculum.sample", "Oid"); }
    uint32_t entryOid() const { return indexed("Curriculum.sample", "EntryPoint"); }
    uint32_t definitionOid() const { return indexed("EntryPoint." + std::to_string(entryOid()), "Depends"); }
    uint32_t projectOid(const char* name) const {
        ConfigFile built(QXString<char>((course() / "course.ini").c_str()), false);
        return static_cast<uint32_t>(
            std::stoul(built.findValue("Projects", name, IVariant("0"), false).toString().c_str()));
    }
};

TEST_F(SupervisorServiceTest, ALoggedInLearnerGetsHerEntryPointsAndTheirStartNodes) {
    logIn("ada");
    ISupervisor supervisor;
    std::list<RawDataValidator> entries;
    ITime stamp = ITime::null;
    std::map<unsigned int, OidSet> curricula;
    ASSERT_TRUE(supervisor.getUserEntryPoints(1001, entries, stamp, curricula)) << m_server->log();
    const uint32_t crc = zlibCrcOf(course() / "routing/Sample");
    EXPECT_EQ(entries, (std::list<RawDataValidator>{RawDataValidator(entryOid(), crc, 1)}));
    EXPECT_LE(std::abs(ITime().seconds() - stamp.seconds()), 60);
    ASSERT_EQ(curricula.size(), 1u);
    EXPECT_EQ(curricula.begin()->first, curriculumOid());
    EXPECT_EQ(std::set<unsigned int>(curricula.begin()->second.begin(), curricula.begin()->second.end()),
              std::set<unsigned int>{entryOid()});

    // The start points as the program reads them: the join "Sample", in the bytes the builder wrote.
    std::map<QXString<char>, CountedPointer<agapi::IJoinNode>> joins;
    std::list<KeyedRawData> items;
    ASSERT_TRUE(supervisor.getStartPoints({entryOid()}, joins, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.front().m_data.m_buffer == fileBytes(course() / "routing/Sample"));
    EXPECT_EQ(items.front().m_validator, RawDataValidator(entryOid(), crc, 1));
    EXPECT_EQ(items.front().m_dependencies.count(definitionOid()), 1u);
    EXPECT_EQ(joins.count("Sample"), 1u);

    // The engine's loading in server mode: the entry point arrives whole and checked.
    std::list<KeyedRawData> loaded;
    EXPECT_EQ(CSuperCache::LoadEntryPoints(1001, loaded), CSuperCache::Loaded) << m_server->log();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded.front().m_data.m_buffer == fileBytes(course() / "routing/Sample"));

    // The curricula asked for: the course's one is known, another is not (the answer is then short).
    std::map<unsigned int, OidSet> info;
    OidSet asked;
    asked.insert(curriculumOid());
    asked.insert(12345);
    EXPECT_FALSE(supervisor.getCurriculumInfo(asked, info));
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info.count(curriculumOid()), 1u);
}

TEST_F(SupervisorServiceTest, GraphDefinitionsAreFetchedAndValidated) {
    logIn("ada");
    ISupervisor supervisor;
    MemStorage data(true);
    unsigned int crc = 0;
    unsigned int version = 0;
    bool upToDate = true;
    OidSet depends;
    ASSERT_TRUE(supervisor.getAGDefinition(definitionOid(), data, crc, version, upToDate, depends));
    EXPECT_FALSE(upToDate);
    EXPECT_TRUE(data.m_buffer ==
                fileBytes(course() / ("routing/Deferred" + std::to_string(definitionOid()))));
    EXPECT_EQ(crc, zlibCrcOf(course() / ("routing/Deferred" + std::to_string(definitionOid()))));
    EXPECT_EQ(version, 1u);
    EXPECT_TRUE(depends.empty());

    // A copy with the server's checksum and version is up to date: only the version comes back.
    MemStorage untouched(true);
    unsigned int heldCrc = crc;
    unsigned int heldVersion = version;
    OidSet heldDepends;
    ASSERT_TRUE(
        supervisor.getAGDefinition(definitionOid(), untouched, heldCrc, heldVersion, upToDate, heldDepends));
    EXPECT_TRUE(upToDate);
    EXPECT_TRUE(untouched.m_buffer.empty());
    EXPECT_EQ(heldCrc, crc);

    // An oid the course does not have: both flags false, nothing changed.
    unsigned int unknownCrc = 7;
    unsigned int unknownVersion = 8;
    EXPECT_FALSE(
        supervisor.getAGDefinition(424242, untouched, unknownCrc, unknownVersion, upToDate, heldDepends));
    EXPECT_FALSE(upToDate);
    EXPECT_EQ(unknownCrc, 7u);
    EXPECT_EQ(unknownVersion, 8u);

    // The engine's deferred loading decodes it: the curriculum's activities, the decision's criteria.
    CountedPointer<IActivityGraphDefinition> definition;
    ASSERT_TRUE(CSuperCache::LoadDeferred(1001, definitionOid(), definition, true)) << m_server->log();
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->UserId(), 1001u);
    std::set<std::string> activities;
    for (const CountedPointer<AActivity>& activity : definition->GetActivityList())
        activities.insert(activity->name().c_str());
    EXPECT_EQ(activities, (std::set<std::string>{"Hello", "Counting", "Colours"}));
    size_t rules = 0;
    for (const CountedPointer<AGNode>& node : definition->GetNodeList())
        if (node->isDecision())
            for (const CountedPointer<ResultSet>& rule :
                 static_cast<IDecisionNode&>(*node).Algorithm()->resultSets()) {
                QXString<char> text;
                rule->criteria()->PrintOn(text);
                EXPECT_TRUE(CriteriaParser(text, true).criteria()) << text;
                ++rules;
            }
    EXPECT_EQ(rules, 2u);
}

TEST_F(SupervisorServiceTest, AnotherLearnersEntryPointsAndUnknownOidsAreRefused) {
    logIn("ada");
    ISupervisor supervisor;
    std::list<RawDataValidator> entries{RawDataValidator(1, 2, 3)};
    ITime stamp = ITime::null;
    std::map<unsigned int, OidSet> curricula;
    expectRefused([&] { supervisor.getUserEntryPoints(1002, entries, stamp, curricula); },
                  IException::kNotAuthorized, "ben's entry points asked for by ada's client");
    expectRefused([&] { supervisor.getUserEntryPoints(4242, entries, stamp, curricula); },
                  IException::kNotAuthorized, "the entry points of nobody");
    EXPECT_NE(m_server->log().find("Refusing the entry points of learner 1002"), std::string::npos);
    // The engine takes the refusal as a failed server call: no entry points from anywhere.
    CSuperCache::ValidatorList eps;
    EXPECT_EQ(CSuperCache::GetEntryPointsForUser(1002, eps), CSuperCache::NoCache);
    EXPECT_TRUE(eps.empty());

    // Start points of an oid the course does not have: a false flag, whatever else was asked.
    std::list<KeyedRawData> items;
    EXPECT_FALSE(supervisor.getStartPoints(std::vector<unsigned int>{entryOid(), 424242}, items));
    EXPECT_TRUE(items.empty());

    // Once ada has logged off, her own entry points are refused too.
    admin()->logoff();
    expectRefused([&] { supervisor.getUserEntryPoints(1001, entries, stamp, curricula); },
                  IException::kNotAuthorized, "ada's entry points after her log-off");
}

TEST_F(SupervisorServiceTest, CommandsTheProgramNeverSendsAreRefused) {
    logIn("ada");
    ISupervisor supervisor;
    std::list<KeyedRawData> items;
    std::map<unsigned int, OidSet> sets;
    std::list<QXString<char>> names;
    std::list<unsigned int> oids;
    std::list<CountedPointer<IAssetDesc>> descs;
    CountedPointer<agapi::IActivityGraph> graph;
    const int unsupported = IException::kNetUnsupported;
    expectRefused([&] { supervisor.getSchedule(1001, items, sets); }, unsupported, "getSchedule");
    expectRefused([&] { supervisor.getCurriculum(curriculumOid(), graph); }, unsupported, "getCurriculum");
    expectRefused([&] { supervisor.setAssetVer("Sample.Hello", "S", 9); }, unsupported, "setAssetVer");
    expectRefused([&] { supervisor.assignCurriculum(1, 2, 3); }, unsupported, "assignCurriculum");
    expectRefused([&] { supervisor.getEntryPointList(0, names, oids); }, unsupported, "getEntryPointList");
    expectRefused([&] { supervisor.findAssetDescs("Sample.*", descs); }, unsupported, "findAssetDescs");
    expectRefused([&] { supervisor.updatePubRTFormatVersion(0x90099, "raise", admin()->authToken(), true); },
                  unsupported, "updatePubRTFormatVersion");
    // The commands whose client catches the refusal, and one sent without waiting for a reply.
    EXPECT_FALSE(supervisor.deletePublishedAsset("Sample.Hello"));
    supervisor.wipeAppCache();
    supervisor.deleteCurriculum(curriculumOid(), entryOid());
    for (const char* command : {"deletePublishedAsset", "wipeAppCache", "deleteCurriculum"})
        EXPECT_TRUE(serverLogs(*m_server, std::string("Refusing Supervisor::") + command)) << command;
    // The curriculum is still served.
    std::list<KeyedRawData> starts;
    EXPECT_TRUE(supervisor.getStartPoints(std::vector<unsigned int>{entryOid()}, starts));
}

// A release of the program ("R") is known by the name of the manifest the course publishes ([Update] of the
// built course.ini): its version; any other name, or another type, is not found, and without [Update] nothing
// is.
TEST_F(SupervisorServiceTest, TheVersionOfTheProgramReleaseTheCoursePublishes) {
    IResSuper proxy;
    unsigned int version = 77;
    EXPECT_FALSE(proxy.getAssetVer("orrindal-linux.man", "R", version));
    m_server.reset();
    std::ofstream(course() / "course.ini", std::ios::app)
        << "\n[Update]\nManifest = orrindal-linux.man\nVersion = 7\n";
    ASSERT_NO_FATAL_FAILURE(serve(course().string()));
    ASSERT_TRUE(proxy.getAssetVer("orrindal-linux.man", "R", version)) << m_server->log();
    EXPECT_EQ(version, 7u);
    EXPECT_FALSE(proxy.getAssetVer("orrindal.man", "R", version));
    EXPECT_FALSE(proxy.getAssetVer("orrindal-linux.man", "S", version));
}

TEST_F(SupervisorServiceTest, TheStoresDescriptorsAndProjects) {
    IResSuper proxy;
    struct Case {
        const char* name;
        const char* type;
        bool found;
        uint32_t revision;
        KeyAssetFile::supportedType kind;
    };
    for (const Case& c : {Case{"Sample.Hello", "S", true, 3, KeyAssetFile::kSceneRuntime},
                          Case{"Sample.Shapes", "A", true, 2, KeyAssetFile::kAssetBagRuntime},
                          Case{"Sample.Hello", "A", false, 0, KeyAssetFile::kFileBase},
                          Case{"Sample.Nothing", "S", false, 0, KeyAssetFile::kFileBase},
                          Case{"update.manifest", "R", false, 0, KeyAssetFile::kFileBase}}) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type);
        CountedPointer<IAssetDesc> desc;
        ASSERT_EQ(IResSuper::askAssetDesc(c.name, c.type, desc), c.found);
        unsigned int version = 77;
        EXPECT_EQ(proxy.getAssetVer(c.name, c.type, version), c.found);
        if (!c.found)
            continue;
        ASSERT_TRUE(desc);
        EXPECT_EQ(std::string(desc->m_name), c.name);
        EXPECT_EQ(desc->m_revision, c.revision);
        EXPECT_EQ(desc->m_type, c.kind);
        EXPECT_EQ(version, c.revision);
    }

    // Project oids as the built course lists them; a name the course does not have is left out.
    EXPECT_EQ(IResSuper::askProjectOid("/"), projectOid("/"));
    EXPECT_EQ(proxy.getProjectOid("Nowhere"), 0u);
    std::map<QXString<char>, uint32_t> oids{{"stale", 1}};
    ASSERT_TRUE(IResSuper::askProjectOids({"Sample", "Nowhere"}, oids));
    EXPECT_EQ(oids, (std::map<QXString<char>, uint32_t>{{"Sample", projectOid("Sample")}, {"stale", 1}}));
    EXPECT_FALSE(IResSuper::askProjectOids({"Nowhere"}, oids));
    EXPECT_TRUE(oids.empty());

    // One entry per validator, in order: data for a copy that is not current, none for a current copy or an
    // unknown project.
    const uint32_t sampleCrc = zlibCrcOf(course() / "projects" / std::to_string(projectOid("Sample")));
    std::list<RawDataValidator> have{RawDataValidator(projectOid("/"), 0, 0),
                                     RawDataValidator(projectOid("Sample"), sampleCrc, 1),
                                     RawDataValidator(424242, 0, 0)};
    std::list<KeyedRawData> fetched;
    ASSERT_TRUE(IResSuper::askAssetProjects(have, fetched));
    ASSERT_EQ(fetched.size(), 3u);
    auto item = fetched.begin();
    EXPECT_TRUE(item->m_data.m_buffer == fileBytes(course() / "projects" / std::to_string(projectOid("/"))));
    EXPECT_EQ(item->m_validator.m_crc, zlibCrcOf(course() / "projects" / std::to_string(projectOid("/"))));
    EXPECT_TRUE((++item)->m_data.m_buffer.empty());
    EXPECT_EQ(item->m_validator, RawDataValidator(projectOid("Sample"), sampleCrc, 1));
    EXPECT_TRUE((++item)->m_data.m_buffer.empty());

    // The program's asset projects load the course's project from the server into a cache of their own.
    {
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_assetProjectData.clear();
        IAssetProject::sm_cacheImpl = SmartPointer<AAssetProjectStore>(
            new FileAssetProjectStore(QXString<char>((m_dir / "projects").c_str())));
        IAssetProject::sm_initDone = false;
        IAssetProject::sm_shutdown = false;
    }
    std::set<QXString<char>> wanted{"Sample"};
    EXPECT_TRUE(IAssetProject::Load(wanted, true)) << m_server->log();
    std::list<CountedPointer<IAssetDesc>> assets;
    IAssetDesc::GetProjectAssets("Sample", assets);
    std::map<std::string, uint32_t> revisions;
    for (const CountedPointer<IAssetDesc>& asset : assets)
        revisions[asset->m_name.c_str()] = asset->m_revision;
    EXPECT_EQ(revisions, (std::map<std::string, uint32_t>{{"Sample.Hello", 3}, {"Sample.Shapes", 2}}));
    {
        QX::MutexLock hold(IAssetProject::sm_projectMutex);
        IAssetProject::sm_assetProjectData.clear();
        IAssetProject::sm_cacheImpl = SmartPointer<AAssetProjectStore>();
        IAssetProject::sm_initDone = false;
    }
    IAssetDesc::ClearNameCache();
}

TEST_F(SupervisorServiceTest, TheRuntimeFormatVersionAndTheGlobalManifestChecksum) {
    // The default is the program's own format; a course that sets another publishes that one.
    EXPECT_EQ(IResSuper::askPubRTFormatVersion(), KeyAssetFile::kRuntimeFormatVersion);
    ASSERT_EQ(testsupport::buildRoutedCourse(m_dir / "raised", m_dir / "raised/course", storeAssets(),
                                             "[Supervisor]\nRuntimeFormatVersion = 0x90045\n"),
              "");
    testsupport::CourseServerProcess raised((m_dir / "raised/course").c_str(), m_dir / "raised.sqlite");
    ASSERT_TRUE(raised.running()) << raised.log();
    IResSuper other;
    other.useSpecificEndpoint(Endpoint("127.0.0.1", raised.port()));
    EXPECT_EQ(other.getPubRTFormatVersion(), 0x90045u);

    // packs/<context>/global.<md5>.manifest: the checksum, once it is that file's MD5 (md5sum's).
    const fs::path packs = course() / "packs";
    fs::create_directories(packs / "v7");
    std::ofstream(packs / "v7/manifest") << "a global manifest\n";
    const std::string md5 =
        testsupport::runProgram({"md5sum", (packs / "v7/manifest").string()}).substr(0, 32);
    fs::rename(packs / "v7/manifest", packs / "v7" / ("global." + md5 + ".manifest"));
    fs::create_directories(packs / "lying");
    std::ofstream(packs / ("lying/global." + std::string(32, 'a') + ".manifest"))
        << "not what its name says\n";
    struct Case {
        const char* context;
        bool found;
    };
    for (const Case& c : {Case{"v7", true}, Case{"v8", false}, Case{"lying", false},
                          Case{"../course/packs/v7", false}, Case{"", false}}) {
        IResSuper proxy;
        QXString<char> checksum = "before";
        EXPECT_EQ(proxy.getGlobalManifestChecksum(c.context, checksum), c.found) << c.context;
        EXPECT_EQ(std::string(checksum), c.found ? md5 : std::string()) << c.context;
    }
}

} // namespace supervisorservicetest
