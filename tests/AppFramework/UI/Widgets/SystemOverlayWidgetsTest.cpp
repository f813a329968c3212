// The system overlay with the real widgets: its built-in pause graphic is a screen component drawn at alpha
// 180, a screen component becomes the custom cursor "SysCustomMouse" (input off), a node that is not a
// screen component removes the installed cursor, and its window is one that stays on top of the others.
#include <memory>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/Widgets/UIScreenComponent.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"

namespace systemoverlaywidgetstest {

TEST(SystemOverlayWidgets, CursorInstalledFromAComponentAndRemovedByAnythingElse) {
    UIWidgets::Install();
    {
        auto overlay = std::make_unique<SystemOverlayScene>();
        auto* pause = dynamic_cast<UIScreenComponent*>(overlay->GetPauseGraphic());
        ASSERT_NE(pause, nullptr);
        EXPECT_EQ(pause->GetAlphaTrans(), 180);
        EXPECT_NE(dynamic_cast<UIScreenComponent*>(overlay->GetWaitingGraphic()), nullptr)
            << "the empty \"defaultWaiting\" component";

        UIScreenComponent cursor("Arrow");
        const tPoint<float> at(10.0f, 20.0f);
        EXPECT_TRUE(overlay->InstallCursor(&cursor, 3, &at));
        ISceneGNode* installed = overlay->GetInstalledCursor();
        ASSERT_NE(installed, nullptr);
        EXPECT_NE(installed, &cursor) << "a clone";
        EXPECT_EQ(*installed->GetName(), "SysCustomMouse");
        EXPECT_FALSE(installed->IsInputEnabled());
        EXPECT_EQ(overlay->GetMouseSwitch()->GetNumChildren(), 2);
        overlay->ShowCustomMouse(true);
        EXPECT_EQ(overlay->GetMouseSwitch()->GetActiveIndex(), 1);
        EXPECT_TRUE(overlay->GetMouseSwitch()->IsVisible());

        // A second component replaces the first; a plain group removes it.
        EXPECT_TRUE(overlay->InstallCursor(&cursor, 1, nullptr));
        EXPECT_EQ(overlay->GetMouseSwitch()->GetNumChildren(), 2);
        EXPECT_EQ(overlay->GetMouseSwitch()->GetActiveIndex(), 1) << "still shown";
        MGroup plain("Plain");
        EXPECT_FALSE(overlay->InstallCursor(&plain, 1, nullptr));
        EXPECT_EQ(overlay->GetInstalledCursor(), nullptr);
        EXPECT_EQ(overlay->GetMouseSwitch()->GetNumChildren(), 1);
        overlay->ShowCustomMouse(false);
        EXPECT_FALSE(overlay->GetMouseSwitch()->IsVisible());
        // Its command manager owns it.
        NodeRuntimeHost::installed().DeleteSceneGraph(overlay.release());
    }
    FileBase::RemoveAllFileBases();
    UIWidgets::Uninstall();
}

TEST(SystemOverlayWidgets, ItsWindowStaysAboveTheOtherScenes) {
    UIWidgets::Install();
    {
        auto overlay = std::make_unique<SystemOverlayScene>();
        ISceneGNode* viewer = overlay->GetMainViewer();
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->GetSubclassWord() & 0x0003, 0x0002);
        EXPECT_EQ(ViewerWidgets::installed().GetLayeringFlags(viewer), 2) << "what the runtime orders by";

        auto plain = std::make_unique<IScene>("Plain");
        plain->InitNewScene();
        ASSERT_NE(plain->GetMainViewer(), nullptr);
        EXPECT_EQ(ViewerWidgets::installed().GetLayeringFlags(plain->GetMainViewer()), 0);
        NodeRuntimeHost::installed().DeleteSceneGraph(overlay.release());
    }
    FileBase::RemoveAllFileBases();
    UIWidgets::Uninstall();
}

} // namespace systemoverlaywidgetstest
