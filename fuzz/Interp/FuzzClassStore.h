// An in-memory asset store for the class fuzz targets: it serves a fixed minimal kex.lang.Object for that
// class's file and the current input for every other name, so super classes and pool classes read it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"

namespace fuzzclassstore {

class FuzzClassHandle : public AssetFileHandle {
public:
    FuzzClassHandle(const QXString<char>& name, std::string bytes)
        : AssetFileHandle(name, 0, uint32_t(bytes.size())), m_bytes(std::move(bytes)) {
        m_bytesWritten = uint32_t(m_bytes.size());
    }
    int32_t FileSeekWrite(const unsigned char*, int32_t, int32_t) override { return 0; }
    void MarkEOF() override {}
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override {
        if (offset < 0 || len < 0 || size_t(offset) > m_bytes.size())
            return 0;
        const size_t n = std::min(size_t(len), m_bytes.size() - size_t(offset));
        std::memcpy(data, m_bytes.data() + offset, n);
        return int32_t(n);
    }

private:
    std::string m_bytes;
};

class FuzzClassStore : public LocalStore {
public:
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool) override {
        const bool object = ver.name == "classes\\kex.lang.Object.qxcls";
        return CountedPointer<AssetFileHandle>(new FuzzClassHandle(ver.name, object ? m_object : m_input));
    }
    CountedPointer<AssetFileHandle> create(const FileVer&) override { return nullptr; }
    bool isWriteable() const override { return false; }
    bool remove(const FileVer&) override { return false; }
    bool files(const QXString<char>&, std::vector<QXString<char>>&) override { return false; }

    std::string m_input;
    std::string m_object;
};

// kex.lang.Object with no fields and no methods.
inline std::string minimalObjectClass() {
    const std::string name = "kex.lang.Object";
    std::string out("\xCA\xFE\xB0\xEF\x00\x03\x00\x2D\x00\x00\x00\x00", 12);
    out += '\x02';
    out += '\x07';
    out += char(name.size());
    out += name;
    out += std::string("\x21\x01\x00\x00\x00\x00\x00", 7);
    return out;
}

} // namespace fuzzclassstore
