// Another X client offering a text on the clipboard, for window tests that paste: `xclip -i -verbose
// -selection clipboard` in the foreground, serving the selection until the offer ends (SIGTERM). The text is
// on the clipboard once xclip has asked for the selection and another client reads it back whole; the test's
// window goes on handling its events meanwhile (`pump`), as the selection changes hands.
//
//     testsupport::ClipboardOffer offer("Gr\xc3\xbc\xc3\x9f" "e 42");
//     ASSERT_NO_FATAL_FAILURE(offer.waitUntilHeld([&] { pump(20); }));
//     ... xdotool key ctrl+v ...
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/PipedProcess.h"
#include "TestSupport/RunProgram.h"

namespace testsupport {

class ClipboardOffer {
public:
    explicit ClipboardOffer(const std::string& text)
        : m_text(text), m_xclip({"xclip", "-i", "-verbose", "-selection", "clipboard", writeTempFile(text)},
                                PipedProcess::Errors::WithOutput) {}
    ~ClipboardOffer() {
        if (m_xclip.pid() > 0)
            kill(m_xclip.pid(), SIGTERM);
    }
    ClipboardOffer(const ClipboardOffer&) = delete;
    ClipboardOffer& operator=(const ClipboardOffer&) = delete;

    // Waits (a minute each) until xclip has asked for the selection and `xclip -o` reads the text back whole,
    // calling `pump` between the reads (the request may still be on its way to the server). Call with
    // ASSERT_NO_FATAL_FAILURE.
    void waitUntilHeld(const std::function<void()>& pump) {
        ASSERT_TRUE(m_xclip.started());
        ASSERT_TRUE(m_xclip.readUntil(
            [](const std::string& said) { return said.find("Waiting for selection") != std::string::npos; },
            std::chrono::seconds(60)))
            << m_xclip.received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string readBack;
        while ((runProgramStatus({"xclip", "-o", "-selection", "clipboard"}, readBack) != 0 ||
                readBack != m_text) &&
               std::chrono::steady_clock::now() < deadline)
            pump();
        ASSERT_EQ(readBack, m_text) << "xclip never held the clipboard";
    }

private:
    std::string m_text;
    PipedProcess m_xclip;
};

} // namespace testsupport
