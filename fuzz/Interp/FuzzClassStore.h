// The class fuzz targets' store: on the default search path, it serves a fixed minimal kex.lang.Object for that
// class's file and the current input (its fallback) for every other name, so super classes and pool classes
// read it too.
#pragma once

#include <string>

#include "TestSupport/BytesStore.h"

namespace fuzzclassstore {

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

inline CountedPointer<testsupport::BytesStore> classStore(const char* name) {
    CountedPointer<testsupport::BytesStore> store = testsupport::bytesStoreOnDefaultPath(name);
    store->put("classes\\kex.lang.Object.qxcls", minimalObjectClass());
    return store;
}

} // namespace fuzzclassstore
