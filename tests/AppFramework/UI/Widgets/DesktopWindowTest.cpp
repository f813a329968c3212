// A scene made the desktop: its window, restored to a smaller size, is maximised to the desktop.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/InputFakes.h"
#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "AppFramework/UI/Widgets/UIWindow.h"

namespace desktopwindowtest {

// Submits a loaded scene as the desktop and compares its main viewer's size state and rectangle
// before and after; the inner block destroys the runtime and the machine before the file bases are
// removed and the widgets uninstalled.
TEST(DesktopWindow, TheDesktopsWindowIsMaximisedToTheDesktop) {
    UIWidgets::Install();
    {
        runtimefakes::RecordingMachine machine;
        inputfakes::InputRuntime runtime;
        IScene* scene = runtimefakes::makeLoadedScene(runtime, "Desk");
        scene->SetDesiredStageSize({640, 480});
        auto* window = dynamic_cast<QX::UIWindow*>(scene->GetMainViewer());
        ASSERT_NE(window, nullptr);
        window->RestoreSize();
        window->SetWorldRect(tRect<float>(10, 20, 110, 90), true);
        // The window has to start out normal and 100 by 70, or the checks after the submission
        // could pass without it having changed.
        ASSERT_EQ(window->GetSizeState(), QX::UIWindow::kNormal);

        runtime.SubmitDesktopScene(scene, true);
        ASSERT_EQ(runtime.GetDesktopSize().width, 640);
        EXPECT_EQ(window->GetSizeState(), QX::UIWindow::kMaximized);
        tRect<float> rect;
        window->GetRect(rect);
        EXPECT_EQ(rect, tRect<float>(0, 0, 640, 480));
        runtime.PurgeAllScenes();
    }
    FileBase::RemoveAllFileBases();
    UIWidgets::Uninstall();
}

} // namespace desktopwindowtest
