// Pictures compared with ImageMagick: how many pixels of two images differ by more than a fuzz (`compare
// -metric AE -fuzz F%`), and Cairo ARGB32 memory (B, G, R, A bytes) written as a PNG for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "TestSupport/RunProgram.h"

namespace testsupport {

// The number of differing pixels; -1 (and a failure) when compare printed no number.
inline double differingPixels(const std::string& pngA, const std::string& pngB,
                              const std::string& fuzzPercent) {
    // compare prints the count on stderr and exits 1 when the pictures differ at all.
    const std::string count =
        runProgram({"sh", "-c", "compare -metric AE -fuzz \"$2\" \"$0\" \"$1\" null: 2>&1; true", pngA, pngB,
                    fuzzPercent + "%"});
    char* endOfNumber = nullptr;
    const double differing = std::strtod(count.c_str(), &endOfNumber);
    EXPECT_NE(endOfNumber, count.c_str()) << "compare said: " << count;
    return endOfNumber == count.c_str() ? -1.0 : differing;
}

// Writes width x height pixels of B, G, R, A bytes (rows without padding) as a PNG through ImageMagick.
inline void writeBgraPng(const std::string& bytes, int width, int height, const std::string& rawPath,
                         const std::string& pngPath) {
    std::ofstream(rawPath, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    runProgram({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "-depth", "8",
                "bgra:" + rawPath, pngPath});
}

} // namespace testsupport
