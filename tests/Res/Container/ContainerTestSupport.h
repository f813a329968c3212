// Helpers for the container tests: a store in a fresh folder, files written whole, and contents read back.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "Res/Container/ASContainer.h"
#include "TestSupport/RunProgram.h"

namespace restest {

inline CountedPointer<ASContainer> openStore(const std::string& path) {
    return CountedPointer<ASContainer>(new ASContainer(path));
}

// Creates `name` at `revision` and writes `bytes` whole; true when the store took them.
inline bool put(ASContainer& store, const std::string& name, uint32_t revision, const std::string& bytes) {
    CountedPointer<AssetFileHandle> h = store.create(FileVer(name, revision, uint32_t(bytes.size())));
    if (!h)
        return false;
    return h->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0) ==
           int32_t(bytes.size());
}

// The whole content of the live file `name` at `revision` or newer; "<none>" when the store does not serve
// it.
inline std::string get(ASContainer& store, const std::string& name, uint32_t revision = 0) {
    CountedPointer<AssetFileHandle> h = store.open(FileVer(name, revision, 0), false);
    if (!h)
        return "<none>";
    std::string bytes(h->bytesWritten(), '\0');
    const int32_t got = h->Load(reinterpret_cast<unsigned char*>(bytes.data()), int32_t(bytes.size()));
    bytes.resize(size_t(std::max(got, 0)));
    return bytes;
}

// xxd's dump of a file, for comparing with the dumps in tests/data/Res.
inline std::string dump(const std::string& path) {
    return testsupport::runProgram({"xxd", path});
}

inline std::string expectedDump(const std::string& fixture) {
    std::ifstream in(testsupport::dataPath("Res/" + fixture), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace restest
