// Helpers shared by the tests of the filter storages (checksum, gzip, cipher): realistic data, byte strings
// as files for reference tools, and a check that an operation fails with a given IException code.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "Utils/Values/IException.h"
#include "Utils/Text/QXString.h"

namespace filtertest {

inline ByteString bytesOf(const std::string& s) {
    return ByteString(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

inline std::string stringOf(const ByteString& b) {
    return std::string(b.chars(), b.size());
}

inline std::string tempFileOf(const ByteString& bytes) {
    return testsupport::writeTempFile(stringOf(bytes));
}

inline ByteString readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return bytesOf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Text that compresses the way logs, settings and scene listings do: words, numbers and names in lines.
inline ByteString sampleText(size_t size) {
    static const char* const words[] = {"activity", "scene",        "timeline", "Intro",   "button",
                                        "reward",   "audio",        "the",      "learner", "path",
                                        "=",        "Scenes\\Main", "0x1F",     "points"};
    std::string out;
    uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        out += words[(state >> 16) % 14];
        out += (state >> 8) % 7 == 0 ? '\n' : ' ';
        if ((state >> 4) % 5 == 0)
            out += std::to_string(state % 100000);
    }
    out.resize(size);
    return bytesOf(out);
}

// Bytes that do not compress.
inline ByteString noise(size_t size, uint32_t seed = 1) {
    ByteString out(size, 0);
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        out[i] = static_cast<unsigned char>(state >> 24);
    }
    return out;
}

// Runs `fn`; it must throw IException with `code` (and, when given, `message`). Returns the message.
template <class Fn> std::string expectCode(Fn&& fn, IException::Code code, const char* message = nullptr) {
    try {
        fn();
    } catch (const IException& e) {
        EXPECT_EQ(e.code(), code) << e.message();
        if (message) {
            EXPECT_EQ(e.message(), message);
        }
        return e.message();
    }
    ADD_FAILURE() << "no IException with code " << code;
    return {};
}

} // namespace filtertest
