/*
 * Drives a window by running xdotool, xwininfo, xmodmap and ImageMagick's import as child
 * processes, then reads their exit codes and output. Every command goes through withDisplay, so
 * one stage stays on one X server. Clicks, drags and typing all end in xdotool, and typing binds
 * spare keys first, remembering them in the object so that later calls skip them. Screenshots
 * travel through a PPM file into a Picture, which captureWhen hands to the caller's predicate
 * until it holds or time runs out.
 */
#include "TestSupport/World/Stage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace testsupport {

std::string Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return "outside";
    const unsigned char* p = at(x, y);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

Picture readPpm(const std::string& ppm) {
    Picture picture;
    std::istringstream in(ppm);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Skipping blanks with >>
    // would also swallow first pixels whose bytes happen to be 10 or 32.
    in.get();
    // A header cut short leaves the stream failed and tellg at -1, so the pixels stay empty and
    // the size check below refuses the picture.
    const std::streamoff header = in.tellg();
    if (header > 0)
        picture.pixels = ppm.substr(static_cast<size_t>(header));
    // Picture::at checks no bounds and relies on this: a 2 × 2 picture needs at least 12 bytes.
    // Longer data is accepted.
    if (magic != "P6" || maxValue != 255 || picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < size_t(picture.width) * size_t(picture.height) * 3)
        return {};
    return picture;
}

// The box is clipped at the right and bottom only, so x0 and y0 must not be negative.
std::pair<int, int> inkColumns(const Picture& picture, int x0, int y0, int width, int height) {
    int first = -1, last = -1;
    for (int x = x0; x < x0 + width && x < picture.width; ++x)
        for (int y = y0; y < y0 + height && y < picture.height; ++y) {
            const unsigned char* p = picture.at(x, y);
            // Dark means a channel sum below 288, an average under 96. Pure red (255) therefore
            // counts as ink, mid grey (384) does not.
            if (p[0] + p[1] + p[2] < 3 * 96) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    // Both ends count: ink from column 10 to 14 gives {10, 5}.
    return {first, first < 0 ? 0 : last - first + 1};
}

// The variable is set through `env` for the child alone, leaving this process's DISPLAY as it is.
Args Stage::withDisplay(Args command) const {
    if (!m_display.empty())
        command.insert(command.begin(), {"env", "DISPLAY=" + m_display});
    return command;
}

// The arguments must begin with xdotool's subcommand: after the insertion it is args[1], which the
// failure message reads.
std::string Stage::xdotool(Args args) const {
    args.insert(args.begin(), "xdotool");
    std::string out;
    if (runCommand(withDisplay(args), out) != 0)
        reportFailure("xdotool " + args[1] + " failed");
    return out;
}

std::string Stage::shownWindow(const std::string& name, int seconds) const {
    // The name is matched literally and whole: "Save (1)" becomes "Save \(1\)", and the quotes
    // around it keep longer titles out.
    const std::regex line("\\n\\s+(0x[0-9a-f]+) \"" +
                          std::regex_replace(name, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") + "\":");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The body runs before the deadline is checked, so even 0 seconds gives one look. A window
    // that vanishes between the two xwininfo calls only costs another round.
    do {
        std::string tree, info;
        std::smatch found;
        if (runCommand(withDisplay({"xwininfo", "-root", "-tree"}), tree) == 0 &&
            std::regex_search(tree, found, line) &&
            runCommand(withDisplay({"xwininfo", "-id", found[1].str()}), info) == 0 &&
            info.find("Map State: IsViewable") != std::string::npos)
            return found[1].str();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

void Stage::bindKeys(const Args& keysyms) const {
    Args wanted;
    // Keysyms bound earlier or repeated in the request are dropped, as each would use up another
    // spare key.
    for (const std::string& keysym : keysyms)
        if (m_bound.count(keysym) == 0 && std::find(wanted.begin(), wanted.end(), keysym) == wanted.end())
            wanted.push_back(keysym);
    if (wanted.empty())
        return;
    // The keys without keysyms, from the top: `xmodmap -pke` lists "keycode  N =" with nothing after them.
    std::string map;
    if (runCommand(withDisplay({"xmodmap", "-pke"}), map) != 0)
        reportFailure("xmodmap -pke failed");
    std::vector<int> free;
    std::istringstream lines(map);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string keycode, equals, first;
        int code = 0;
        // A fourth word means the key is in use: "keycode 8 =" is spare, "keycode 38 = a A" is
        // not.
        if (words >> keycode >> code >> equals && keycode == "keycode" && equals == "=" && !(words >> first))
            free.push_back(code);
    }
    std::reverse(free.begin(), free.end());
    if (free.size() < wanted.size())
        reportFailure("the X server has " + std::to_string(free.size()) + " spare keys for " +
                      std::to_string(wanted.size()) + " keysyms");
    Args command = {"xmodmap"};
    for (size_t i = 0; i < wanted.size() && i < free.size(); ++i) {
        command.push_back("-e");
        // The keysym is given twice, for the plain and the shifted level, so Shift does not change
        // what the key yields.
        command.push_back("keycode " + std::to_string(free[i]) + " = " + wanted[i] + " " + wanted[i]);
    }
    std::string ignored;
    if (runCommand(withDisplay(command), ignored) != 0)
        reportFailure("xmodmap could not bind the keys");
    m_bound.insert(wanted.begin(), wanted.end());
}

void Stage::type(const std::string& text, int delayMs) const {
    // The code points beyond ASCII, as keysym names ("U00EB"; X takes those below 0x100 as Latin-1's).
    Args keysyms;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length > 1) {
            // The mask keeps the lead byte's payload bits, and each following byte adds six. For
            // C3 AB: C3 & 1F = 3, then (3 << 6) | 2B = EB, named "U00EB". The bound on i + k stops
            // a sequence cut off at the end of the text from being read past it.
            unsigned codePoint = lead & (0x7F >> length);
            for (size_t k = 1; k < length && i + k < text.size(); ++k)
                codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            char name[16];
            std::snprintf(name, sizeof name, "U%04X", codePoint);
            keysyms.push_back(name);
        }
        i += length;
    }
    bindKeys(keysyms);
    xdotool({"type", "--delay", std::to_string(delayMs), text});
}

// The stage's centre is window point (512, 384), so (60, -85) lands on (572, 299).
void Stage::clickStage(int x, int y) const {
    xdotool({"mousemove", "--window", m_window, std::to_string(512 + x), std::to_string(64 + 320 + y)});
    xdotool({"click", "1"});
}

void Stage::dragStage(int fromX, int fromY, int toX, int toY) const {
    xdotool({"mousemove", "--window", m_window, std::to_string(512 + fromX), std::to_string(384 + fromY)});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 8; ++step) {
        // Multiplying before dividing keeps the steps even and makes step 8 land exactly on the
        // target: 0 to 100 goes 12, 25, 37 and so on to 100.
        const int x = fromX + (toX - fromX) * step / 8;
        const int y = fromY + (toY - fromY) * step / 8;
        xdotool({"mousemove", "--window", m_window, std::to_string(512 + x), std::to_string(384 + y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    xdotool({"mouseup", "1"});
}

void Stage::logIn(const std::string& name, const std::string& password) const {
    // Typed keys go to whichever window has the focus, so --sync waits for it before anything is
    // typed.
    xdotool({"windowfocus", "--sync", m_window});
    clickStage(60, -85);
    type(name);
    clickStage(60, -15);
    type(password);
    xdotool({"key", "Return"});
}

// The depth of 8 yields the maximum value 255, the only one readPpm takes.
Picture Stage::capture(const std::string& file, bool root) const {
    std::string ignored;
    // Bounded: import of a window that went meanwhile (a program that ended) may wait for good.
    if (runCommand(withDisplay({"timeout", "-s", "KILL", "60", "import", "-window",
                                root ? std::string("root") : m_window, "-depth", "8", "ppm:" + file}),
                   ignored) != 0)
        reportFailure("import of the window " + m_window + " failed");
    return readPpm(fileText(file));
}

// At least one picture is taken, and `shows` must cope with an empty one. The deadline is checked
// between captures, so a slow capture can overrun it.
Picture Stage::captureWhen(const std::string& file, const std::function<bool(const Picture&)>& shows,
                           int seconds, bool root) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Picture picture = capture(file, root);
    while (!shows(picture) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        picture = capture(file, root);
    }
    return picture;
}

} // namespace testsupport
