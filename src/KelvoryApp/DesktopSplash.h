// DesktopSplash: the splash screen's status line in the program's main window. The start-up sequencer's
// splash (AppSequencer_Linux::IRTSplashScreen) shows it from stage 8 until the first scene runs (stage 18),
// and the application object's restart countdown shows it while no frame runs; each status text replaces the
// last one. It is drawn by the platform's SplashView over the whole window whenever the text changes and
// whenever the window shows again (uncovered, resized, restored), and only while a window exists: a text
// that comes earlier waits for the window. All calls on the main thread.
#pragma once

#include <string>

#include "Platform/SplashView.h"

class DesktopSplash {
public:
    DesktopSplash() = default;
    DesktopSplash(const DesktopSplash&) = delete;
    DesktopSplash& operator=(const DesktopSplash&) = delete;

    void Show();
    // Takes the status line off the window: the frames that follow draw the whole window again.
    void Hide();
    void SetText(const std::string& text);
    // Draws the status line again (the window lost what it showed); nothing while hidden.
    void Repaint();
    bool IsUp() const noexcept { return m_up; }
    const std::string& Text() const noexcept { return m_text; }

private:
    // Gives back the GL resources (Hide does, while the window's context is there).
    void Release();
    void draw();

    Platform::SplashView m_view;
    std::string m_text;
    bool m_up = false;
};
