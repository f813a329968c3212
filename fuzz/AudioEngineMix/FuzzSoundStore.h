// The sound reader fuzz targets' store: put on the default search path once, it holds the input as one file
// whose bytes have all arrived.
#pragma once

#include "TestSupport/BytesStore.h"

namespace fuzzsoundstore {

inline testsupport::BytesStore& soundStore() {
    static const CountedPointer<testsupport::BytesStore> store = testsupport::bytesStoreOnDefaultPath("fuzzSounds");
    return *store;
}

} // namespace fuzzsoundstore
