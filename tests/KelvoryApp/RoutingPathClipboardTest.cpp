// The routing path on the X clipboard: the runtime's text goes through the desktop shell to the display's
// clipboard, where another program (xclip) reads it back byte for byte while the shell keeps serving events.
#include <gtest/gtest.h>

#include <string>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "KelvoryApp/DesktopShell.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/XvfbServer.h"
#include "TestSupport/XvfbWindow.h"
#include "Utils/System/AppShellServices.h"

namespace routingpathclipboardtest {

TEST(RoutingPathClipboard, ReadsBackWithXclip) {
    testsupport::XvfbServer server;
    std::string error;
    ASSERT_TRUE(Platform::InitShellEvents(error)) << error;
    {
        DesktopShell shell;
        AppShellServices::install(&shell);
        runtimefakes::TestRuntime runtime;
        IScene* desk = runtimefakes::makeLoadedScene(runtime, "Desk");
        runtime.SubmitDesktopScene(desk, true);
        const std::string expected = runtime.BuildRoutingPath().c_str();
        EXPECT_NE(expected.find("Scene: \r\n  Lab.Desk\r\n\r\nAssetBags:\r\n"), std::string::npos)
            << expected;
        runtime.CopyRoutingPathToClipboard();

        // The text is served by the shell's event loop while xclip asks for it.
        const testsupport::XclipRead xclip = testsupport::readClipboardWithXclip(expected.size());
        ASSERT_TRUE(xclip.started);
        EXPECT_EQ(xclip.received, expected);
        EXPECT_TRUE(xclip.finished);
        runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
        AppShellServices::install(nullptr);
    }
    Platform::QuitShellEvents();
}

} // namespace routingpathclipboardtest
