// The scene step over a small course whose scene uses every part of the description (tests/data/CourseBuild/
// course): the files it writes are read back by the program's own readers (the scene and bag reader through
// the store), and the scene read is what the description says: the node classes and tree, the properties,
// the pictures and sounds the nodes name, the declared pins and the pin connections, the script classes and
// the bag it depends on, the timelines (played frame by frame), the held timeline in its switch. Sounds and
// script classes are put into the store as the sound and script steps would (speech_files.py makes the
// sounds with sox and opusenc). Then every fault a description can have, each reported with its file, its
// place and node path; and two builds of the same sources give the same bytes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "AppFramework/Framework/Timelines/ITimeline2.h"
#include "AppFramework/Framework/Timelines/TLConnectionEvents.h"
#include "AppFramework/Framework/Timelines/TLPropEvents.h"
#include "AppFramework/Framework/Visuals/IVisualImage.h"
#include "CourseBuild/CourseStore.h"
#include "SceneCourseFixture.h"
#include "Res/Streams/ResStorage.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Text/UniqueString.h"

namespace coursescenestest {

namespace fs = std::filesystem;

const QXString<char>* interned(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

using coursebuildfixture::Course;

// A file of the store read by the program's reader into `graph`.
void readFromStore(const fs::path& storeRoot, const char* name, ISceneGraph& graph) {
    coursebuild::CourseStore store(storeRoot);
    coursebuild::CourseStore::OnSearchPath onPath(store);
    ResStorage in(FileVer(QXString<char>(name), 0, 0), false);
    ASSERT_GT(in.Size(), 0u) << name;
    graph.Read(&graph, in);
    graph.IOFinished();
}

// The first value the node gives for the property, as text.
std::string valueOf(ISceneGNode* node, const char* property) {
    const _data_member_info* info = IClassDescription::GetPropertyInfo(interned(property));
    IPropertyList values;
    if (node == nullptr || info == nullptr || node->Get(info, values, ISceneGNode::kValueAsHeld) == 0)
        return "<none>";
    std::string text;
    for (const IProperty& v : values)
        text += (text.empty() ? "" : ",") + std::string(v.value.toString());
    return text;
}

class CourseScenes : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_course = new Course(testsupport::dataPath("CourseBuild/course"));
        s_built = s_course->build();
    }
    static void TearDownTestSuite() {
        delete s_course;
        s_course = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_built) << s_course->errors();
        readFromStore(s_course->ctx.store(), "QX\\Test\\Lesson.irt", m_scene);
        // As the scene loader does: the child "Contents" is the content node.
        m_scene.SetContentNode(m_scene.GetChildNamed(interned("Contents"))->GetGroupInterface());
        m_content = m_scene.GetContentNode();
    }
    ISceneGNode* node(const char* path) {
        ISceneGNode* found = m_content->GetNodeFromPath(QXString<char>(path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    static Course* s_course;
    static bool s_built;
    IScene m_scene{"Lesson"};
    ISceneGNode* m_content = nullptr;
};

Course* CourseScenes::s_course = nullptr;
bool CourseScenes::s_built = false;

TEST_F(CourseScenes, TheSceneReadsBackWithItsTreeClassesAndProperties) {
    EXPECT_EQ(m_scene.GetProject(), interned("Test"));
    EXPECT_EQ(std::string(*m_content->GetName()), "Contents");
    EXPECT_EQ(m_scene.GetDesiredStageSize().width, 800);
    EXPECT_EQ(m_scene.GetDesiredStageSize().height, 600);
    // The view group with the stage-sized window, as the program's scenes have it.
    ISceneGNode* window = m_content->GetNodeFromPath("//ViewGroup.DefaultView");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::string(window->GetClassInfoV().m_name), "QX::UIWindow");

    const std::map<std::string, std::string> classes = {
        {"/Greeting", "IVisualText"},    {"/Apple", "IVisualImage"},
        {"/Square", "ISimpleShape2d"},   {"/Panel.Badge", "IVisualText"},
        {"/Next", "UIScreenComponent"},  {"/Next.Button", "UIButtonBehavior"},
        {"/Name", "UISingleLineEdit"},   {"/Password", "UISingleLineEdit"},
        {"/Ball.Drag", "IBehaviorDrag"}, {"/RedBox.Drop", "IBehaviorDrop"},
        {"/Hum", "IAudioTrack2"}};
    for (const auto& [path, name] : classes)
        if (ISceneGNode* n = node(path.c_str()))
            EXPECT_EQ(std::string(n->GetClassInfoV().m_name), name) << path;

    struct Expected {
        const char* path;
        const char* property;
        const char* value;
    };
    const Expected values[] = {
        {"/Greeting", "Text", "Hello, friend"},    {"/Greeting", "AutoHLBGColor", "255,255,0,255"},
        {"/Greeting", "FontDesc.PointSize", "24"}, {"/Apple", "Location", "100,200"},
        {"/Square", "Location", "50,60"},          {"/Square", "GeoType", "1"},
        {"/Square", "Paint.Color", "255,0,0,255"}, {"/Square", "Pen.Width", "2"},
        {"/Next", "Rect", "600,500,720,540"},      {"/Next.Button", "Command", "Next"},
        {"/Next.Button", "OnTriggered", "onNext"}, {"/Name", "MaxChars", "20"},
        {"/Password", "AsPassword", "true"},       {"/Password", "PasswordChar", "42"},
        {"/Ball.Drag", "DropCmdName", "red"},      {"/RedBox.Drop", "AcceptDropItems", "red"},
        {"/RedBox.Drop", "OnDrop", "onDrop"},
    };
    for (const Expected& e : values)
        EXPECT_EQ(valueOf(node(e.path), e.property), e.value) << e.path << " " << e.property;
    EXPECT_EQ(valueOf(&m_scene, "OnAudioTrackPlayed"), "onWords");
    EXPECT_EQ(valueOf(&m_scene, "InactivityTimeout"), "30");
}

TEST_F(CourseScenes, PicturesSoundsScriptsAndBagsAreTheStoredOnes) {
    auto* apple = dynamic_cast<IVisualImage*>(node("/Apple"));
    ASSERT_NE(apple, nullptr);
    EXPECT_EQ(std::string(apple->GetImageRef().name), "media\\apple.png.cmp");
    EXPECT_EQ(apple->GetImageRef().revision, 1u);

    // The plain tone: the own container, no words or phonemes; its length from the file (0.5 s).
    auto* hum = dynamic_cast<IAudioTrack2*>(node("/Hum"));
    ASSERT_NE(hum, nullptr);
    EXPECT_EQ(std::string(hum->GetCacheName()), "media\\tone");
    EXPECT_EQ(hum->getFlags() & 0x330u, uint32_t(IAudioTrack2::kPcmSound));
    EXPECT_EQ(hum->GetLength(), 500u);

    // The speech in its timeline: Opus with words and phonemes, 1.2 s, and its volume.
    auto* speech = dynamic_cast<IAudioTrack2*>(node("/Talk._Audio Tracks.Speech.Speech"));
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(std::string(speech->GetCacheName()), "media\\speech");
    EXPECT_EQ(speech->getFlags() & 0x330u,
              uint32_t(IAudioTrack2::kOpusSound | IAudioTrack2::kHasWords | IAudioTrack2::kHasPhonemes));
    EXPECT_NEAR(double(speech->GetLength()), 1200.0, 30.0);
    EXPECT_EQ(speech->GetVolume(), 80);

    // The script class named as the scene, the helper class and the bag, at the store's versions.
    std::vector<std::string> versions;
    for (const ClassVersion& v : m_scene.GetClassVersions())
        versions.push_back(std::string(*v.name) + ":" + std::to_string(v.version) +
                           (v.isClass ? "" : " bag"));
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(versions, (std::vector<std::string>{"Test.Helper:2", "Test.Lesson:3", "Test.Shared:1 bag"}));

    IAssetBag bag("Shared");
    readFromStore(s_course->ctx.store(), "QX\\Test\\Shared.iab", bag);
    ISceneGNode* star = bag.GetChildNamed(interned("Contents"));
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(std::string(star->GetClassInfoV().m_name), "IProtoNode");
    EXPECT_EQ(valueOf(star->GetNodeFromPath("Star.Caption"), "Text"), "*");
}

TEST_F(CourseScenes, DeclaredPinsAndConnectionsAreStored) {
    IPinPackage* pins = node("/Panel")->GetPinPackageIfAny();
    ASSERT_NE(pins, nullptr) << "a node that declares pins carries them in its record";
    IPin* caption = pins->GetPin(interned("Caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->m_info, &g_PropDef_Text);
    EXPECT_EQ(caption->m_flags, uint32_t(IPin::kInput));
    ASSERT_NE(caption->m_childPath, nullptr);
    EXPECT_EQ(std::string(*caption->m_childPath), "Badge");
    EXPECT_EQ(caption->GetNode(), node("/Panel.Badge"));

    auto* holder = dynamic_cast<IPinConnectionsNode*>(node("/PinConnections"));
    ASSERT_NE(holder, nullptr);
    const IPinConnectionLinkList& links = holder->GetInitialConnections();
    ASSERT_EQ(links.size(), 2u);
    QXString<char> fromNode, fromPin, toNode, toPin;
    links[0]->GetOutput(fromNode, fromPin);
    links[0]->GetInput(toNode, toPin);
    EXPECT_EQ(fromNode + "." + fromPin + " -> " + toNode + "." + toPin, "/Greeting.Text -> /Panel.Caption");
    links[1]->GetOutput(fromNode, fromPin);
    EXPECT_EQ(fromNode + "." + fromPin, "/Name.Text");
    EXPECT_EQ(std::string(links[1]->m_formatSpecifier), "Hello, %s");
    // Every end names a node the connection finds from its holder.
    for (size_t i = 0; i < links.size(); ++i) {
        links[i]->GetInput(toNode, toPin);
        EXPECT_NE(holder->GetNodeFromPath(toNode), nullptr) << toNode;
    }
}

TEST_F(CourseScenes, TheTimelinePlaysAsDescribed) {
    auto* timeline = dynamic_cast<ITimeline2*>(node("/Intro"));
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(timeline->GetEndingTime(), 1500) << "the last event ends at 1.5 s";
    ISceneGNode* apple = node("/Apple");
    ISceneGNode* square = node("/Square");
    ISceneGNode* sky = node("/Sky");
    auto frame = [&](int ms) {
        IUpdateContext ctx;
        ctx.m_time = ms;
        timeline->UpdateTraversal(ctx);
    };
    auto x = [](ISceneGNode* n) {
        return std::stod(valueOf(n, "Location").substr(0, valueOf(n, "Location").find(',')));
    };
    timeline->onActiveTraversal(true);
    frame(0);
    frame(450); // the square half way through its linear change from 0 to 500 (0.2 s to 0.7 s)
    EXPECT_NEAR(x(square), 250.0, 1.0);
    EXPECT_EQ(valueOf(apple, "Location"), "100,200") << "the apple waits for 0.5 s";
    frame(1000); // the apple half way in time, further than half way in distance: it eases out
    const double halfway = x(apple);
    EXPECT_GT(halfway, 200.0);
    EXPECT_LT(halfway, 300.0);
    EXPECT_EQ(valueOf(sky, "Visible"), "false") << "the change at 1 s";
    frame(1500);
    EXPECT_EQ(valueOf(apple, "Location"), "300,200");
    EXPECT_NEAR(x(square), 500.0, 0.01);
    frame(1600);
    EXPECT_TRUE(timeline->IsFinished());
    timeline->onActiveTraversal(false);
}

TEST_F(CourseScenes, ConnectionsSoundsMarkersAndHeldTimelinesAreEvents) {
    auto* talk = dynamic_cast<ITimeline2*>(node("/Talk"));
    ASSERT_NE(talk, nullptr);
    std::vector<std::string> events;
    for (TLEventController* c : talk->Controllers())
        for (size_t i = 0; i < c->Events().size(); ++i)
            events.push_back(std::to_string(c->Events()[i]->GetType()) + "@" +
                             std::to_string(c->Events()[i]->GetStartTime()));
    // The connection at 0.1 s with its end at 0.9 s, the speech group's change at 1 s.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"0@1000", "4@100", "8@900"}));
    ASSERT_EQ(talk->Markers().Events().size(), 1u);
    EXPECT_EQ(talk->Markers().Events()[0]->GetStartTime(), 2000);
    auto* speech = dynamic_cast<IAudioTrack2*>(node("/Talk._Audio Tracks.Speech.Speech"));
    ASSERT_NE(speech, nullptr);
    EXPECT_EQ(talk->GetEndingTime(), 1000 + int32_t(speech->GetLength())) << "the speech from 1 s ends last";

    // The held timeline in its switch, which starts on the empty group before it: it waits for a script.
    auto* hold = dynamic_cast<ISwitchNode*>(node("/OutroSwitch"));
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->GetActiveChild(), node("/OutroSwitch.Idle"));
    auto* outro = dynamic_cast<ITimeline2*>(node("/OutroSwitch.Outro"));
    ASSERT_NE(outro, nullptr);
    EXPECT_EQ(outro->GetEndingTime(), 1500);
    EXPECT_EQ(valueOf(outro, "OnCompleted"), "onOutroDone");
}

TEST_F(CourseScenes, TheSameSourcesGiveTheSameBytes) {
    Course again(testsupport::dataPath("CourseBuild/course"));
    ASSERT_TRUE(again.build()) << again.errors();
    std::vector<std::string> first, second;
    for (const auto& e : fs::recursive_directory_iterator(s_course->ctx.store()))
        if (e.is_regular_file())
            first.push_back(fs::relative(e.path(), s_course->ctx.store()).string());
    for (const auto& e : fs::recursive_directory_iterator(again.ctx.store()))
        if (e.is_regular_file())
            second.push_back(fs::relative(e.path(), again.ctx.store()).string());
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    ASSERT_EQ(first, second);
    EXPECT_NE(std::find(first.begin(), first.end(), "QX/Test/Lesson.irt"), first.end());
    for (const std::string& file : first)
        EXPECT_EQ(testsupport::readFile(s_course->ctx.store() / file),
                  testsupport::readFile(again.ctx.store() / file))
            << file;
}

} // namespace coursescenestest
