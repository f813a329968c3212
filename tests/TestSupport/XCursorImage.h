// The pointer's picture as the X server shows it (the XFixes extension), and the picture the server shows for
// a shape of the X cursor font in a window of the test's own, to compare a program's pointer with. Read by
// tests/data/TestSupport/x_cursor.py (Python's ctypes over the X libraries), so that no X header reaches the
// tests compiled together with the one that asks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/RunProgram.h"

namespace testsupport {

// Shapes of the X cursor font (X11/cursorfont.h).
enum XFontCursor : unsigned int {
    kXcHand2 = 60,
    kXcLeftPtr = 68,
    kXcPirate = 88,
    kXcTcross = 130,
    kXcXterm = 152,
};

struct CursorPicture {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<uint32_t> argb; // row by row, premultiplied
    bool operator==(const CursorPicture& other) const {
        return width == other.width && height == other.height && hotX == other.hotX && hotY == other.hotY &&
               argb == other.argb;
    }
    bool operator!=(const CursorPicture& other) const { return !(*this == other); }
};

inline std::ostream& operator<<(std::ostream& out, const CursorPicture& picture) {
    return out << picture.width << "x" << picture.height << " hot " << picture.hotX << "," << picture.hotY;
}

inline CursorPicture readCursorPicture(const std::vector<std::string>& what) {
    std::vector<std::string> args = {"/usr/bin/python3", dataPath("TestSupport/x_cursor.py")};
    args.insert(args.end(), what.begin(), what.end());
    std::istringstream in(runProgram(args));
    CursorPicture picture;
    in >> picture.width >> picture.height >> picture.hotX >> picture.hotY;
    std::string word;
    while (in >> word)
        picture.argb.push_back(uint32_t(std::stoul(word, nullptr, 16)));
    return picture;
}

// What the server shows at the pointer now.
inline CursorPicture currentCursorPicture() {
    return readCursorPicture({"current"});
}

// What the server shows for a shape of the X cursor font (the pointer is put back where it was).
inline CursorPicture fontCursorPicture(XFontCursor shape) {
    return readCursorPicture({"font", std::to_string(unsigned(shape))});
}

} // namespace testsupport
