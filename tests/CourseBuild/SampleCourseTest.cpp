// The sample course as the build built it (<build>/courses/sample), read by the program's own readers: its
// script classes load in the script machine over the program's classes and the course's, every method they
// call resolves and every native they reach is registered with the slots of its declaration (so are the
// program's own native declarations); its helper's text code runs in the machine; its routing file reads
// without a message, and the decision after Hello sends the value Hello writes for ada to Counting and for
// ben to Colours, and scores Counting from the score it writes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "CourseBuild/ScriptStores.h"
#include "Interp/Classes/ClassVerifier.h"
#include "Interp/Classes/JClassLoader.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeInterface.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Integrity/ContentDigests.h"
#include "Res/Packs/PackCacheManager.h"
#include "Res/Projects/IAssetProject.h"
#include "Res/Streams/ResStorage.h"
#include "Supervisor/Assets/IAssetPrediction.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Criteria/CriteriaParser.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Routing/AGIniParser.h"
#include "TestSupport/CourseServerProcess.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"

namespace samplecoursetest {

namespace fs = std::filesystem;

const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

// The class names of the "<class>.qxcls" files of a store's classes folder.
std::vector<std::string> classesIn(const fs::path& store) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(store / "classes"))
        if (entry.path().extension() == ".qxcls")
            out.push_back(entry.path().stem().string());
    return out;
}

// A machine whose default search path holds the program's classes, then the built sample course's.
class SampleScripts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_machine.InitInterpreter(nullptr)); }

    // Checks that `native` (a method of `owner`) is registered with the slots its declaration takes.
    void expectRegistered(const JMethod& native, const std::string& calledFrom) {
        const std::string what =
            *native.m_class->m_className + "." + *native.m_methodName + " (" + calledFrom + ")";
        const NativeInterface::NativeEntry* entry =
            m_machine.m_native->findEntry(native.m_class->m_className, native.m_methodName);
        ASSERT_NE(entry, nullptr) << what << " is not registered";
        EXPECT_NE(entry->op, &NativeInterface::placeholderNative) << what;
        if (entry->argSlots == NativeInterface::kUnchecked)
            return; // the machine's own language natives carry no slots
        uint32_t resultSlots = 0;
        ClassVerifier::SignatureWords(*native.m_signature, resultSlots);
        EXPECT_EQ(unsigned(entry->argSlots), native.m_argWords) << what;
        EXPECT_EQ(unsigned(entry->resultSlots), resultSlots) << what;
    }

    coursebuildtest::ScopedScriptStores m_stores{
        {coursebuildtest::programStore(), testsupport::builtCourse("sample") + "/store"}};
    Interpreter m_machine;
    ClsVerList m_none;
};

TEST_F(SampleScripts, EveryClassLoadsAndEveryCallResolvesToARegisteredNative) {
    const std::vector<std::string> classes = classesIn(testsupport::builtCourse("sample") + "/store");
    for (const char* scene :
         {"Main.OrrindalLogin", "Sample.Hello", "Sample.Counting", "Sample.Colours", "Sample.Logoff"})
        EXPECT_NE(std::find(classes.begin(), classes.end(), scene), classes.end()) << scene << "'s script";
    for (const std::string& name : classes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.rfind("com.orrindal.", 0), std::string::npos) << "the program ships its own classes";
        EXPECT_EQ(name.rfind("kex.", 0), std::string::npos) << "the program ships its own classes";
        JClass* cls = m_machine.m_loader.LoadClassFile(nm(name), m_none);
        ASSERT_NE(cls, nullptr);
        m_machine.m_loader.LoadDependentClasses(cls, m_none);
        for (const auto& constant : cls->m_pool) {
            if (!constant || constant->m_tag != JConstant::kMethodRef)
                continue;
            const auto& ref = static_cast<const JMethodConst&>(*constant);
            const std::string called = *ref.name() + *ref.m_descriptor;
            ASSERT_NE(ref.m_class, nullptr) << called << ": its class does not load";
            const JMethod* method = ref.m_class->MethodAt(uint32_t(ref.m_slot));
            ASSERT_NE(method, nullptr) << *ref.m_class->m_className << "." << called << " does not exist";
            if ((method->m_flags & JMethod::kNative) != 0)
                expectRegistered(*method, name);
        }
    }
}

TEST_F(SampleScripts, TheProgramsNativeDeclarationsMatchTheirRegistrations) {
    for (const std::string& name : classesIn(coursebuildtest::programStore())) {
        SCOPED_TRACE(name);
        JClass* cls = m_machine.m_loader.LoadClassFile(nm(name), m_none);
        ASSERT_NE(cls, nullptr);
        for (const JMethod& method : cls->m_methods)
            if ((method.m_flags & JMethod::kNative) != 0)
                expectRegistered(method, "declared");
    }
}

TEST_F(SampleScripts, TheFirstNameIsTheNamesFirstWord) {
    const struct {
        const char* name;
        const char* first;
    } cases[] = {{"Ada Lovelace", "Ada"}, {"Ben", "Ben"}, {"  Ben Okafor", "Ben"}, {"", ""}, {" ", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IVariant first =
            m_machine.InvokeStaticMethod(nm("Sample.Learner"), nm("firstWord"), {IVariant(c.name)}, true);
        EXPECT_EQ(first.type(), IVariant::kString);
        EXPECT_EQ(std::string(first.toString()), c.first);
    }
}

class SampleRouting : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
        registerNodeFactories();
    }

    // A section of the sample's routing file, read with a reader of its own; its messages must be none.
    CountedPointer<AGNode> section(const char* name) {
        AGIniParser reader(m_file.c_str());
        CountedPointer<AGNode> node;
        reader.AssignAGNode(name, node);
        reader.resolveFollowers();
        for (const auto& message : reader.messages())
            ADD_FAILURE() << name << ": " << std::string(message);
        return node;
    }

    const std::string m_file = testsupport::sourceDir() + "/courses/sample/routing/sample.ini";
};

TEST_F(SampleRouting, TheFileReadsFromItsEntryPointWithoutAMessage) {
    CountedPointer<AGNode> entry = AGIniParser::importIni(m_file.c_str(), "main");
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::string(entry->name()), "Main");
    CountedPointer<IActivityGraphDefinition> definition;
    EXPECT_TRUE(AGIniParser::importIni(m_file.c_str(), "Sample.def", definition));
}

TEST_F(SampleRouting, TheDecisionAfterHelloSendsAdaAndBenApart) {
    CountedPointer<AGNode> node = section("AfterHello");
    auto* decision = dynamic_cast<IDecisionNode*>(node.get());
    ASSERT_NE(decision, nullptr);
    // What Hello writes into Sample.Next: "Counting" for ada (favourite numbers), "Colours" for ben; nothing
    // when Hello never ran.
    const struct {
        const char* learner;
        const char* next; // null: not written
        const char* follower;
    } cases[] = {
        {"ada", "Counting", "Counting"}, {"ben", "Colours", "Colours"}, {"nobody", nullptr, "Colours"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.learner);
        AGData data(1001);
        if (c.next != nullptr)
            data.setData("Sample", "Next", IVariant(c.next));
        CountedPointer<IAGDecisionResult> result;
        CountedPointer<AGNode> next = decision->PredictPrimary(result, data, IAssetPrediction::dummy);
        ASSERT_TRUE(next);
        EXPECT_EQ(std::string(next->name()), c.follower);
    }
}

TEST_F(SampleRouting, CountingIsScoredFromTheScoreItWrites) {
    CountedPointer<AGNode> counting = section("Counting");
    auto* activity = dynamic_cast<AActivity*>(counting.get());
    ASSERT_NE(activity, nullptr);
    ASSERT_TRUE(activity->getActivityInfo());
    const QXString<char> scoring = activity->getActivityInfo()->m_scoring;
    const struct {
        int score; // what Counting writes: 100 less 25 for each wrong press, at least 25
        bool scored;
    } cases[] = {{100, true}, {75, true}, {50, true}, {25, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        AGData data(1001);
        ASSERT_TRUE(activity->applyData(data, false, IAssetPrediction::dummy)) << "registers its alias";
        data.setData("Sample", "CountingScore", IVariant(c.score));
        CriteriaParser parser(scoring, true);
        ASSERT_TRUE(parser.criteria()) << std::string(scoring);
        EXPECT_EQ(parser.criteria()->Evaluate(data).toBool(), c.scored);
    }
}

} // namespace samplecoursetest

namespace samplecoursebuildtest {

namespace fs = std::filesystem;

// Every regular file below `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), root).string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return files;
}

// Every scene of the built sample course reads into a scene graph with the program's reader, its content node
// and its script class as the scene's description names them.
TEST(SampleCourseBuild, EveryBuiltSceneReadsIntoASceneGraph) {
    UIWidgets::Install();
    TextEdits::Install();
    UIListBox::Install();
    NodeRuntimeHost::installed().GetNodeFactory();
    const fs::path store = fs::path(testsupport::builtCourse("sample")) / "store";
    coursebuild::CourseStore files(store);
    coursebuild::CourseStore::OnSearchPath onPath(files);
    size_t scenes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(store / "QX")) {
        if (entry.path().extension() != ".irt")
            continue;
        const std::string project = entry.path().parent_path().filename().string();
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(project + "." + name);
        ResStorage in(FileVer(QXString<char>(("QX\\" + project + "\\" + name + ".irt").c_str()), 0, 0),
                      false);
        ASSERT_GT(in.Size(), 0u);
        IScene scene(name.c_str());
        scene.Read(&scene, in);
        scene.IOFinished();
        EXPECT_NE(scene.GetChildNamed(UniqueString::Get("Contents")), nullptr);
        bool scripted = false;
        for (const auto& version : scene.GetClassVersions())
            scripted = scripted || std::string(*version.name) == project + "." + name;
        EXPECT_TRUE(scripted) << "the scene's script class is among its classes";
        ++scenes;
    }
    EXPECT_EQ(scenes, 5u);
}

// The descriptors the server hands out for the sample's scenes name each scene's script class (at the version
// the store holds it), so that a program that knows a scene only from its project fetches the class with it.
TEST(SampleCourseBuild, EachServedSceneDescriptorNamesItsScriptClass) {
    const fs::path course = testsupport::builtCourse("sample");
    ConfigFile ini(QXString<char>((course / "course.ini").string().c_str()), false);
    const VDictionary* projects = ini.findSection("Projects");
    ASSERT_TRUE(projects);
    size_t scenes = 0;
    for (const char* project : {"Main", "Sample"}) {
        SCOPED_TRACE(project);
        const auto found = projects->find(QXString<char>(project));
        ASSERT_NE(found, projects->end());
        std::ifstream in(course / "projects" / found->second.toString().c_str(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MemStorage data(ByteString(ByteString::base_type(reinterpret_cast<const unsigned char*>(text.data()),
                                                         text.size())),
                        false);
        Request message("", "");
        IAssetProject::readProjectMessage(data, message);
        ThreadFixupMapGuard numbering(AThreadFixupMap::kCleanDefault);
        std::list<CountedPointer<IAssetDesc>> descs;
        message >> descs;
        for (const CountedPointer<IAssetDesc>& desc : descs) {
            if (desc->m_type != KeyAssetFile::kSceneRuntime)
                continue;
            SCOPED_TRACE(desc->m_name.c_str());
            std::vector<std::string> classes;
            AssetDescSubsetList dependencies;
            desc->GetAssetDescDependencies(dependencies);
            for (const CountedPointer<IAssetDescSubset>& subset : dependencies)
                if (subset->m_desc && subset->m_desc->m_type == KeyAssetFile::kScriptClass) {
                    EXPECT_EQ(subset->m_desc->m_revision, 1u);
                    classes.push_back(subset->m_desc->m_name.c_str());
                }
            EXPECT_NE(std::find(classes.begin(), classes.end(), std::string(desc->m_name.c_str())),
                      classes.end());
            ++scenes;
        }
    }
    EXPECT_EQ(scenes, 5u);
}

// The whole sample course built twice by the builder program, as the build runs it (signed with the build
// tree's publisher key): the same bytes in every file, the signed digest table's too.
TEST(SampleCourseBuild, TheSameSourcesGiveTheSameBytes) {
    testsupport::ScopedTempDir dir;
    const std::string tree = testsupport::buildTree();
    for (const char* out : {"first", "second"})
        testsupport::runProgram({tree + "/bin/orrindal-course-build",
                                 testsupport::sourceDir() + "/courses/sample", dir / out, "--classpath",
                                 tree + "/src/KelvoryApp/scripts/javac", "--classconv",
                                 testsupport::sourceDir() + "/tools/classconv.py", "--javac", "javac",
                                 "--python", "/usr/bin/python3", "--program-store", tree + "/bin/samples",
                                 "--signing-key", tree + "/courses/publisher-key.pem"});
    const std::map<std::string, std::string> first = treeOf(dir / "first");
    const std::map<std::string, std::string> second = treeOf(dir / "second");
    EXPECT_GT(first.size(), 20u);
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        ASSERT_EQ(second.count(name), 1u) << name;
        EXPECT_TRUE(bytes == second.at(name)) << name;
    }
    // And the same as the build's own.
    const std::map<std::string, std::string> built = treeOf(testsupport::builtCourse("sample"));
    EXPECT_EQ(built.size(), first.size());
    for (const auto& [name, bytes] : first)
        EXPECT_TRUE(built.count(name) && built.at(name) == bytes) << name;
}

// The signed digest table covers every file the server serves: each file of store/ at its revision, and
// each file of packs/ (packs, class packs, routing files, global manifests) by its path there at revision 1,
// with the SHA-256 that sha256sum gives; nothing else.
TEST(SampleCourseBuild, TheDigestTableCoversTheStoreAndThePacks) {
    const fs::path course = testsupport::builtCourse("sample");
    ContentDigests::Table table;
    QXString<char> why;
    std::ifstream in(course / "store" / ContentDigests::kTableName, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(ContentDigests::parse(ByteString(text.begin(), text.end()), table, &why)) << why;
    EXPECT_FALSE(table.signature.empty());
    coursebuild::CourseStore store(course / "store");
    std::map<std::pair<std::string, uint32_t>, std::string> expected;
    size_t packFiles = 0;
    for (const std::string folder : {"store", "packs"})
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(course / folder)) {
            const std::string leaf = entry.path().filename().string();
            if (!entry.is_regular_file() || leaf == ContentDigests::kTableName || leaf == "idx")
                continue;
            std::string name = fs::relative(entry.path(), course / folder).generic_string();
            std::replace(name.begin(), name.end(), '/', '\\');
            const uint32_t revision = folder == "store" ? store.revision(name) : 1;
            packFiles += folder == "packs";
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            const std::string sum = testsupport::runProgram({"sha256sum", entry.path().string()});
            expected[{name, revision}] = sum.substr(0, 64);
        }
    EXPECT_GT(packFiles, 5u);
    std::map<std::pair<std::string, uint32_t>, std::string> listed;
    for (const auto& [key, entry] : table.entries)
        listed[{std::string(key.first.c_str()), key.second}] = Security::Sha256::hex(entry.digest).c_str();
    EXPECT_EQ(listed, expected);
}

// The course's routing travels in its packs too: the manifest's routing tables name a file of each entry
// point and each graph definition, whose MD5 Python checks, and the program's pack manager, with the packs
// folder as its cache, finds them by name and delivers the routing step's bytes unchanged.
TEST(SampleCourseBuild, TheRoutingTravelsInPacks) {
    const fs::path course = testsupport::builtCourse("sample");
    const std::map<std::string, std::string> built = treeOf(course / "routing");
    std::string expected;
    for (const auto& [name, bytes] : built)
        if (name.rfind("Deferred", 0) != 0 && name != "index.ini")
            expected += "start " + name + " " + std::to_string(bytes.size()) + "\n";
    for (const auto& [name, bytes] : built)
        if (name.rfind("Deferred", 0) == 0)
            expected += "node " + name + " " + std::to_string(bytes.size()) + "\n";
    ASSERT_NE(expected.find("start Main "), std::string::npos);
    ASSERT_NE(expected.find("node Deferred"), std::string::npos);
    const std::string listing =
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("CourseBuild/pack_listing.py"),
                                 (course / "packs").string(), coursebuild::kPackContext});
    EXPECT_EQ(listing.substr(0, expected.size()), expected);

    testsupport::ScopedValue<bool> offline(NetApp::sm_fetchLatestManifest, false);
    PackCacheManager manager((course / "packs").c_str(), 1, 4);
    manager.ResetContext(coursebuild::kPackContext, {}, nullptr);
    ASSERT_TRUE(manager.LoadGlobalManifest());
    for (const auto& [name, bytes] : built) {
        if (name == "index.ini")
            continue;
        SCOPED_TRACE(name);
        const bool startPoint = name.rfind("Deferred", 0) != 0;
        PackReference reference;
        ASSERT_TRUE(manager.FindReferencedRouting(name.c_str(), startPoint, reference));
        EXPECT_FALSE(manager.FindReferencedRouting(name.c_str(), !startPoint, reference));
        ASSERT_TRUE(manager.FindReferencedRouting(name.c_str(), startPoint, reference));
        std::vector<PackReference> queued;
        ASSERT_TRUE(manager.QueuePackDownloads(0, {{reference.name, reference}}, queued));
        EXPECT_TRUE(queued.empty()) << "the routing file is in the folder already";
        ByteString delivered;
        ASSERT_TRUE(manager.FetchRegisteredRoutingRef(reference, delivered));
        EXPECT_TRUE(std::string(delivered.begin(), delivered.end()) == bytes);
    }
}

} // namespace samplecoursebuildtest
