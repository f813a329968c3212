// The routing path on the X clipboard: the runtime's text goes through the desktop shell to the display's
// clipboard, where another program (xclip) reads it back byte for byte while the shell keeps serving events.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "KelvoryApp/DesktopShell.h"
#include "Platform/ShellEvents.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/XvfbServer.h"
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

        testsupport::PipedProcess xclip({"xclip", "-o", "-selection", "clipboard"});
        ASSERT_TRUE(xclip.started());
        // The text is served by the shell's event loop while xclip asks for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool complete = false;
        while (!complete && std::chrono::steady_clock::now() < deadline) {
            Platform::WaitShellEvent(10);
            complete = xclip.readUntil([&](const std::string& got) { return got.size() >= expected.size(); },
                                       std::chrono::milliseconds(20));
        }
        EXPECT_EQ(xclip.received, expected);
        EXPECT_TRUE(xclip.finish());
        runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
        AppShellServices::install(nullptr);
    }
    Platform::QuitShellEvents();
}

} // namespace routingpathclipboardtest
