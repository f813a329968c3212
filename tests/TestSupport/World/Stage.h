// The program's window as a learner meets it on an X server: input through xdotool at points of the stage,
// and what the window (or the whole screen) shows, taken with ImageMagick's `import`. The stage is 1024 × 640
// in the 1024 × 768 window, 64 rows down, and the scenes place their nodes around its centre, so stage points
// are given from the centre.
//
//     testsupport::Stage stage(display, program.window(display));
//     stage.logIn("ada", "apple-five");
//     stage.clickStage(0, 145);
//     const testsupport::Picture shot = stage.captureWhen(dir + "/window.ppm", [](const testsupport::Picture&
//     p) {
//         return p.pixel(512, 414) == "255,255,255";
//     });
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "TestSupport/World/Processes.h"

namespace testsupport {

// A picture as rows of RGB pixels (from ImageMagick's binary PPM).
struct Picture {
    int width = 0;
    int height = 0;
    std::string pixels;
    const unsigned char* at(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(pixels.data()) +
               (size_t(y) * size_t(width) + size_t(x)) * 3;
    }
    // The pixel as "r,g,b"; "outside" beyond the picture.
    std::string pixel(int x, int y) const;
};

// The picture of a binary PPM; empty (0 × 0) when it is none.
Picture readPpm(const std::string& ppm);

// The columns from the first to the last one where a pixel of the box is dark (a text's ink on a light
// background): its left edge and width; {-1, 0} when none is.
std::pair<int, int> inkColumns(const Picture& picture, int x0, int y0, int width, int height);

class Stage {
public:
    // The window `window` on the X server `display` ("": this process's DISPLAY).
    Stage(std::string display = {}, std::string window = {})
        : m_display(std::move(display)), m_window(std::move(window)) {}
    const std::string& window() const { return m_window; }
    const std::string& display() const { return m_display; }

    // Runs xdotool with the arguments on this stage's X server; what it wrote.
    std::string xdotool(Args args) const;
    // The top-level window named `name` as the server's window tree lists it (SDL names its boxes with a
    // UTF-8 property that xdotool does not read), once it is shown: SDL names a box before it places and maps
    // it. Waits up to `seconds`; empty when none shows.
    std::string shownWindow(const std::string& name, int seconds = 60) const;
    // Types the text (UTF-8) as a learner would, a key every `delayMs`. xdotool types a character the
    // keyboard map lacks on a spare key that it binds for the moment of the press and unbinds right after, so
    // a window that reads the key only after that (on a loaded machine) gets another character: every
    // character beyond ASCII gets a key of its own first (see `bindKeys`).
    void type(const std::string& text, int delayMs = 40) const;
    // Gives each keysym (by its X name: "dead_diaeresis", "U00EB") a spare key of its own on this X server,
    // for the server's life, so that xdotool presses that key instead of binding one for the moment.
    void bindKeys(const Args& keysyms) const;
    // A click with the first button at a point of the stage.
    void clickStage(int x, int y) const;
    // Drags with the first button from one stage point to another, in steps the drag behaviour follows.
    void dragStage(int fromX, int fromY, int toX, int toY) const;
    // Logs the learner in on the course's login scene, as she would: name, password, Enter.
    void logIn(const std::string& name, const std::string& password) const;
    // The window (or, with `root`, the whole screen) as it shows now, through `file`.
    Picture capture(const std::string& file, bool root = false) const;
    // The window (or the screen) taken again and again through `file` until `shows` holds for the picture,
    // for up to `seconds`: what a program draws reaches the screen some frames after the program said it
    // would, and a busy machine draws them late. The last picture taken (`shows` may not hold for it).
    Picture captureWhen(const std::string& file, const std::function<bool(const Picture&)>& shows,
                        int seconds = 60, bool root = false) const;

private:
    Args withDisplay(Args command) const;

    std::string m_display;
    std::string m_window;
    mutable std::set<std::string> m_bound; // keysyms this stage gave keys of their own
};

} // namespace testsupport
