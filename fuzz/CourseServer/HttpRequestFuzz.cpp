// Fuzz target for the course server's HTTP request head reader and its target resolution. The input's first
// byte sets the size of the pieces the rest is fed in (as bytes arrive from a socket); the rest is the bytes
// a client sent. Checks (traps): the reader never takes more than it is given nor anything after the head,
// fed in pieces it decides exactly as fed whole, and a target it resolves names a path below the served
// folder (no empty, "." or ".." component, no "\", NUL or control byte, no leading or trailing "/").
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "CourseServer/HttpRequestReader.h"

namespace {

using courseserver::HttpRequestReader;

size_t feedAll(HttpRequestReader& reader, const char* data, size_t size, size_t piece) {
    size_t taken = 0;
    while (taken < size && reader.state() == HttpRequestReader::State::kReading) {
        const size_t offered = std::min(piece, size - taken);
        const size_t took = reader.feed(data + taken, offered);
        if (took > offered || (took < offered && reader.state() == HttpRequestReader::State::kReading))
            __builtin_trap();
        taken += took;
    }
    if (reader.state() != HttpRequestReader::State::kReading && reader.feed(data, size) != 0)
        __builtin_trap();
    return taken;
}

void checkRelative(const std::string& relative) {
    if (relative.empty())
        return;
    if (relative.front() == '/' || relative.back() == '/')
        __builtin_trap();
    size_t start = 0;
    for (;;) {
        const size_t slash = relative.find('/', start);
        const std::string component =
            relative.substr(start, slash == std::string::npos ? slash : slash - start);
        if (component.empty() || component == "." || component == "..")
            __builtin_trap();
        for (char c : component)
            if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                __builtin_trap();
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = data[0] == 0 ? 1 : data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    HttpRequestReader whole, pieces;
    const size_t takenWhole = feedAll(whole, bytes, length, length == 0 ? 1 : length);
    const size_t takenPieces = feedAll(pieces, bytes, length, piece);
    if (takenWhole != takenPieces || whole.state() != pieces.state() || whole.status() != pieces.status() ||
        whole.method() != pieces.method() || whole.target() != pieces.target() ||
        whole.closeAfter() != pieces.closeAfter())
        __builtin_trap();
    if (whole.state() == HttpRequestReader::State::kDone) {
        if (whole.method() != "GET" && whole.method() != "HEAD")
            __builtin_trap();
        // The head ends with its empty line: nothing after it was taken.
        if (takenWhole == 0 || bytes[takenWhole - 1] != '\n')
            __builtin_trap();
    }
    if (whole.state() == HttpRequestReader::State::kRefused && whole.status() != 400 && whole.status() != 405)
        __builtin_trap();

    // The target resolver on the request's target, and on the raw input as a target.
    for (const std::string& target : {whole.target(), std::string(bytes, length)}) {
        std::string relative;
        const int status = HttpRequestReader::resolveTarget(target, relative);
        if (status == 0)
            checkRelative(relative);
        else if (status != 400 || !relative.empty())
            __builtin_trap();
    }
    return 0;
}
