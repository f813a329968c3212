// Fuzz target for the data file a data-file node loads from the asset stores (IDataFileNode::ReadCache):
// the "DATA" signature, the format, the data version, the kind text, the payload's length and the payload.
// Any file gives the node a payload or none (version 0), never a crash, a sanitizer report or an allocation
// the file did not pay for. Check (trap): the payload is never longer than the file, also when the file's
// first half is then read into the same node.
//
// Input: the data file as the store holds it. Seeds: files written as the format lays them out
// (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> data_file_cache_fuzz writes them).
#include <cstddef>
#include <cstdint>

#include "AppFramework/Framework/Files/IDataFileNode.h"
#include "Support/FuzzSupport.h"
#include "TestSupport/BytesStore.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"

namespace {

testsupport::BytesStore& dataStore() {
    static const CountedPointer<testsupport::BytesStore> store = testsupport::bytesStoreOnDefaultPath("fuzzData");
    return *store;
}

ByteString dataFile(uint32_t version, const char* kind, const ByteString& payload, int32_t length) {
    MemStorage out(true);
    out.WriteSig(IDataFileNode::kSignature);
    out.WriteSig(IDataFileNode::kFormat);
    out.WriteSig(version);
    out << QXString<char>(kind) << length;
    out.Write(payload.data(), static_cast<unsigned int>(payload.size()));
    return out.m_buffer;
}

fuzzsupport::Seeds dataFileSeeds() {
    const ByteString table(reinterpret_cast<const unsigned char*>("name,count\ncats,3\ndogs,4\n"), 25);
    return {{"table", dataFile(7, "text/csv", table, 25)},
            {"empty", dataFile(1, "<empty>", ByteString(), 0)},
            {"negative_length", dataFile(2, "bytes", ByteString(), -1)},
            {"long_length", dataFile(3, "bytes", table, 1 << 20)}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(dataFileSeeds);
    AppLog::setMaxLogLevel(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dataStore().put("fuzz.dat", data, size, 1);
    IDataFileNode node;
    node.ReadCache("fuzz.dat", 1);
    if (node.GetPayload().size() > size)
        __builtin_trap();
    // The file cut in half, read into the same node: what the first reading left is replaced or dropped.
    dataStore().put("fuzz.dat", data, size / 2, 1);
    node.ReadCache("fuzz.dat", 1);
    if (node.GetPayload().size() > size / 2)
        __builtin_trap();
    return 0;
}
