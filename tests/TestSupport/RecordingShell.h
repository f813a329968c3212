// Shell services for a test: message boxes are recorded as "caption|text|type" and answered with 1, exit
// requests are counted, the clipboard is a string; installed for the object's lifetime.
#pragma once

#include <string>
#include <vector>

#include "Utils/System/AppShellServices.h"

namespace testsupport {

class RecordingShell : public AppShellServices {
public:
    RecordingShell() { AppShellServices::install(this); }
    ~RecordingShell() override { AppShellServices::install(nullptr); }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;
    const char* launchedDir() const override { return ""; }
    const char* exeName() const override { return ""; }
    void exitApp() override { ++exits; }
    // A clipboard of its own: reading fails until something was set.
    bool setClipboardText(const QXString<char>& text) override {
        clipboard = std::string(text);
        hasClipboard = true;
        return true;
    }
    bool getClipboardText(QXString<char>& out) override {
        if (hasClipboard)
            out = QXString<char>(clipboard.c_str());
        return hasClipboard;
    }
    void setMouseLocation(int, int) override {}
    int messageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool) override {
        boxes.push_back(std::string(caption) + "|" + std::string(text) + "|" + std::to_string(type));
        return 1;
    }
    std::vector<std::string> boxes;
    int exits = 0;
    std::string clipboard;
    bool hasClipboard = false;
};

} // namespace testsupport
