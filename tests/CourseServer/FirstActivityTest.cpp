// What the program asks first after a login, through its own clients against the course server serving the
// built sample course: ada logs in with the password of the course's sources; her entry points come from
// "Supervisor" and the curriculum's definition is fetched and decoded by the Supervisor engine's routing
// cache; its start point leads to the first activity, whose scene action names a scene; that scene's file
// comes from "Download" into a local store and reads into a scene graph with the program's reader.
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Text/Edit/TextEdits.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "CourseBuild/CourseStore.h"
#include "CourseServer/CourseClientSupport.h"
#include "Net/Transport/NetApp.h"
#include "Res/Assets/KeyedRawData.h"
#include "Res/Client/IResSuper.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Remote/ASNet.h"
#include "Res/Streams/ResStorage.h"
#include "Supervisor/Cache/CSuperCache.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/AGStreamBridge.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Supervisor/Model/IDecisionNode.h"
#include "Supervisor/Model/IJoinNode.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Text/UniqueString.h"

namespace firstactivitytest {

namespace fs = std::filesystem;

class FirstActivity : public courseclient::CourseClientFixture {
protected:
    void SetUp() override {
        CourseClientFixture::SetUp();
        m_classes.emplace();
    }
    void TearDown() override {
        m_classes.reset();
        CourseClientFixture::TearDown();
    }
    // A value of the built sample course's routing index.
    static uint32_t indexed(const std::string& section, const char* key) {
        ConfigFile index(QXString<char>((testsupport::builtCourse("sample") + "/routing/index.ini").c_str()),
                         false);
        return static_cast<uint32_t>(std::stoul(
            index.findValue(QXString<char>(section.c_str()), key, IVariant("0"), false).toString().c_str()));
    }

    std::optional<courseclient::CurriculumClasses> m_classes;
};

TEST_F(FirstActivity, AdaLogsInAndFetchesHerRoutingAndHerFirstScene) {
    logIn("ada");

    std::list<KeyedRawData> entryPoints;
    ASSERT_EQ(CSuperCache::LoadEntryPoints(1001, entryPoints), CSuperCache::Loaded) << m_server->log();
    ASSERT_EQ(entryPoints.size(), 1u);
    const uint32_t entry = indexed("Curriculum.sample", "EntryPoint");
    EXPECT_EQ(entryPoints.front().m_validator.m_oid, entry);

    // The entry point's start node leads to the course's subject, whose definition came with it.
    ISupervisor supervisor;
    std::map<QXString<char>, CountedPointer<agapi::IJoinNode>> joins;
    std::list<KeyedRawData> items;
    ASSERT_TRUE(supervisor.getStartPoints(std::vector<unsigned int>{entry}, joins, items)) << m_server->log();
    ASSERT_EQ(joins.count("Main"), 1u);
    AGNode::NodeList subjects;
    const CountedPointer<AGNode> main = AGStreamBridge::unwrap(joins["Main"].get());
    ASSERT_TRUE(main);
    main->GetFollowers(subjects);
    ASSERT_EQ(subjects.size(), 1u);
    auto* subject = dynamic_cast<AActivity*>(subjects.front().get());
    ASSERT_NE(subject, nullptr);
    const CountedPointer<AActivityDefinition> base = subject->getBaseDefinition();
    auto* definition = dynamic_cast<IActivityGraphDefinition*>(base.get());
    ASSERT_NE(definition, nullptr);
    // The definition's start point leads to its first activity, which plays a scene.
    CountedPointer<IJoinNode> start = definition->GetDefaultStartingPoint();
    ASSERT_TRUE(start);
    AGNode::NodeList followers;
    start->GetFollowers(followers);
    ASSERT_EQ(followers.size(), 1u);
    auto* first = dynamic_cast<AActivity*>(followers.front().get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->name()), "Hello");
    auto* played = dynamic_cast<const IActivityDefinition*>(&first->getBaseDefinitionRef());
    ASSERT_NE(played, nullptr);
    const CountedPointer<AAGAction> action = played->action();
    ASSERT_TRUE(action);
    EXPECT_EQ(std::string(action->typeName()), "scene");
    EXPECT_EQ(std::string(action->target()), "Sample.Hello");

    // The scene's file, as the runtime names it, through the network store into a local store.
    const QXString<char> fileName = IScene::FileNameOf("Sample", "Hello");
    testsupport::ScopedTempDir local;
    CountedPointer<ASFileSystem> files(new ASFileSystem(local.path().c_str(), 10));
    ASNet net("localStore", "Download");
    net.serverEP(QXString<char>("127.0.0.1:" + std::to_string(m_server->port())));
    AssetStoreProxy::FetchResults fetched;
    ASSERT_TRUE(net.fetchRemoteFile(fileName, fetched, files.get())) << fetched.error;

    // It reads into a scene graph (the widget and edit classes made creatable, as the program's start does):
    // the nodes the scene's description gives.
    UIWidgets::Install();
    TextEdits::Install();
    UIListBox::Install();
    NodeRuntimeHost::installed().GetNodeFactory();
    coursebuild::CourseStore store(local.path());
    coursebuild::CourseStore::OnSearchPath onPath(store);
    ResStorage in(FileVer(fileName, 0, 0), false);
    ASSERT_GT(in.Size(), 0u);
    IScene hello("Hello");
    hello.Read(&hello, in);
    hello.IOFinished();
    ISceneGNode* contents = hello.GetChildNamed(UniqueString::Get("Contents"));
    ASSERT_NE(contents, nullptr);
    for (const char* node : {"Greeting", "Picture", "NextButton"})
        EXPECT_NE(contents->GetNodeFromPath(node), nullptr) << node;
}

} // namespace firstactivitytest
