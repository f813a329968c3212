// Scenes drawn inside the desktop: where their cameras go in the desktop's client node by the layering bits
// of their windows, that they follow the desktop when it changes, and that they leave it when they finish.
#include <map>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Visuals/ICamera.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"

namespace runtimedesktoptest {

using namespace runtimefakes;

// Windows with a client node each and the layering bits the test gives them.
class DesktopWidgets : public ViewerWidgets {
public:
    DesktopWidgets() { install(this); }
    ~DesktopWidgets() override { install(nullptr); }
    MGroup* CreateWindow(const char*, float, float) override { return nullptr; }
    MGroup* CreateScrollingForm(const char*) override { return nullptr; }
    void ReplaceClientNode(MGroup*, MGroup*) override {}
    MGroup* GetClientNode(MGroup* window) override {
        auto it = m_clients.find(window);
        return it != m_clients.end() ? it->second : nullptr;
    }
    int GetLayeringFlags(ISceneGNode* window) override {
        auto it = m_layering.find(window);
        return it != m_layering.end() ? it->second : 0;
    }
    void SetInitialScrollLocation(MGroup*, int) override {}
    void UseInertialScrolling(MGroup*, bool) override {}
    void SetAutoScrollToKeepContentInView(MGroup*, bool) override {}
    void SetKeepViewerWithinContent(MGroup*, bool) override {}
    void ScrollTo(MGroup*, float, float) override {}
    void SetSizeTo(ISceneGNode*, int) override {}
    void SetJointPivotXY(ISceneGNode*, float, float) override {}
    void SetJointTranslation(ISceneGNode*, float, float, float) override {}
    void SetWorldRect(ISceneGNode*, float, float, float, float, bool) override {}

    std::map<ISceneGNode*, MGroup*> m_clients;
    std::map<ISceneGNode*, int> m_layering;
};

// A 40 × 20 box at its parent's origin that records where each bounds pass puts it on the canvas, and is hit
// inside the last of those places.
class PlacedBox : public ISceneGNode {
public:
    PlacedBox() : ISceneGNode("Box") {}
    bool WorldBoundsTraversal(IWorldBoundsTraversalContext& ctx) override {
        const tPoint<float> at = ctx.m_transform(tPoint<float>(0, 0));
        m_canvas = tRect<int>(int(at.x), int(at.y), int(at.x) + 40, int(at.y) + 20);
        m_placed.push_back(at);
        if (ctx.m_canvasBounds.right <= ctx.m_canvasBounds.left)
            ctx.m_canvasBounds = m_canvas;
        return false;
    }
    bool HitDetectTraversal(const IHitDetectContext& ctx, IHitDetectReturnData& out) override {
        if (ctx.m_x < m_canvas.left || ctx.m_x >= m_canvas.right || ctx.m_y < m_canvas.top ||
            ctx.m_y >= m_canvas.bottom)
            return false;
        out.m_hit = this;
        return true;
    }
    tRect<int> m_canvas;
    std::vector<tPoint<float>> m_placed;
};

class RuntimeDesktop : public ::testing::Test {
protected:
    ~RuntimeDesktop() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }

    // A loaded scene whose main window has a client node holding the scene's camera "<name>Cam".
    IScene* sceneWithWindow(const char* name, int layering) {
        IScene* scene = makeLoadedScene(m_runtime, name);
        auto* window = new MGroup("Window");
        auto* client = new MGroup("Client");
        window->InsertChild(client, -1);
        auto* camera = new ICamera();
        camera->ChangeName(QXString<char>((std::string(name) + "Cam").c_str()));
        client->InsertChild(camera, -1);
        scene->GetViewGroup()->GetGroupInterface()->InsertChild(window, 0);
        m_widgets.m_clients[window] = client;
        m_widgets.m_layering[window] = layering;
        return scene;
    }
    std::vector<std::string> desktopChildren(IScene* desktop) {
        std::vector<std::string> names;
        MGroup* window = desktop->GetMainViewer()->GetGroupInterface();
        for (ISceneGNode* child : m_widgets.m_clients[window]->GetChildren())
            names.push_back(child->GetName()->c_str());
        return names;
    }

    DesktopWidgets m_widgets;
    RecordingMachine m_machine;
    TestRuntime m_runtime;
};

TEST_F(RuntimeDesktop, CamerasAreAttachedByLayeringAndFollowTheDesktop) {
    IScene* desk = sceneWithWindow("Desk", 0);
    m_runtime.SubmitDesktopScene(desk, true);
    // Each start attaches the scene's camera: plain ones below the top-layer ones, the bottom one first.
    const std::vector<std::pair<const char*, int>> starts = {{"A", 0}, {"Top", 2}, {"E", 0}, {"Bottom", 1}};
    std::vector<IScene*> scenes;
    for (const auto& [name, layering] : starts) {
        scenes.push_back(sceneWithWindow(name, layering));
        ASSERT_TRUE(m_runtime.SubmitScene(scenes.back(), true));
    }
    EXPECT_EQ(desktopChildren(desk),
              (std::vector<std::string>{"BottomCam", "DeskCam", "ACam", "ECam", "TopCam"}));
    // Drawn inside the desktop, each camera still belongs to its own scene.
    for (IScene* scene : scenes)
        EXPECT_EQ(scene->GetSceneCamera()->GetFileBase(), scene);

    // A new desktop takes the attached scenes over, in their order.
    IScene* next = sceneWithWindow("Next", 0);
    m_runtime.SubmitDesktopScene(next, true);
    EXPECT_EQ(desktopChildren(next),
              (std::vector<std::string>{"BottomCam", "NextCam", "ACam", "ECam", "TopCam"}));
    EXPECT_EQ(desktopChildren(desk), std::vector<std::string>{"DeskCam"});
    m_runtime.RunGameLoop(); // the old desktop is deleted at the end of the frame
    EXPECT_EQ(sceneNames(m_runtime.GetActiveScenes()),
              (std::vector<std::string>{"Next", "A", "Top", "E", "Bottom"}));

    // A finished scene leaves the desktop.
    m_runtime.TerminateScene(scenes[2]);
    EXPECT_EQ(desktopChildren(next), (std::vector<std::string>{"BottomCam", "NextCam", "ACam", "TopCam"}));
}

// A scene drawn inside the desktop through its camera is placed, in every bounds pass of the frame, by the
// desktop's window and client node (the client stands for the scroll that puts the stage's centre at the
// window's centre); the hit test finds its nodes where they are drawn, and nodes convert canvas points by the
// same transform.
TEST_F(RuntimeDesktop, AttachedScenesArePlacedAndHitThroughTheDesktopsWindow) {
    IScene* desk = sceneWithWindow("Desk", 0);
    m_runtime.SubmitDesktopScene(desk, true);
    MGroup* window = desk->GetMainViewer()->GetGroupInterface();
    window->SetGLocation(100, 50);
    m_widgets.m_clients[window]->SetGLocation(300, 200);
    m_runtime.showFullscreen(window);
    ASSERT_EQ(m_runtime.GetFullscreenWindow(), window);

    IScene* scene = sceneWithWindow("Login", 0);
    MGroup* content = scene->GetContentGroup();
    content->SetGLocation(7, 9);
    auto* box = new PlacedBox();
    content->InsertChild(box, -1);
    ASSERT_TRUE(scene->GetSceneCamera()->Init(content));
    ASSERT_TRUE(m_runtime.SubmitScene(scene, true));
    m_runtime.RunGameLoop();
    m_runtime.RunGameLoop();

    const tPoint<float> drawn(100 + 300 + 7, 50 + 200 + 9);
    ASSERT_FALSE(box->m_placed.empty());
    for (const tPoint<float>& at : box->m_placed) {
        EXPECT_FLOAT_EQ(at.x, drawn.x);
        EXPECT_FLOAT_EQ(at.y, drawn.y);
    }
    const struct {
        int x, y;
        bool hit;
    } points[] = {
        {int(drawn.x) + 5, int(drawn.y) + 5, true},
        {int(drawn.x) + 39, int(drawn.y) + 19, true},
        {int(drawn.x) + 40, int(drawn.y) + 5, false},
        {7 + 5, 9 + 5, false}, // where the scene would be without the desktop's window
    };
    for (const auto& p : points) {
        ISceneGNode* visual = nullptr;
        ISceneGNode* component = nullptr;
        m_runtime.FindObjectUnderPt(tPoint<int>(p.x, p.y), &visual, &component);
        EXPECT_EQ(visual == box, p.hit) << p.x << "," << p.y;
    }

    ITransform2d toCanvas;
    ASSERT_TRUE(box->GetXFormTo(toCanvas));
    EXPECT_FLOAT_EQ(toCanvas(tPoint<float>(1, 2)).x, drawn.x + 1);
    EXPECT_FLOAT_EQ(toCanvas(tPoint<float>(1, 2)).y, drawn.y + 2);
}

} // namespace runtimedesktoptest
