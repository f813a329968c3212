// Fuzz target for the graph stream readers: the first byte chooses the form, the rest is the data. Even: the
// bytes are a whole Request message read as a graph stream. Odd: the bytes are the stored form, a gzip
// member holding such a message. A graph read is written again and read back. Only IException may leave the
// reading; the followers of every node made are dropped at the end, so that cycles in the input leak nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Net/Wire/Request.h"
#include "Supervisor/Criteria/CriteriaFactories.h"
#include "Supervisor/Model/IAGStreamRequest.h"
#include "Supervisor/Model/IActivityGraph.h"
#include "Supervisor/Model/IActivityGraphDefinition.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"

namespace {

using GraphStreamFuzzNodes = std::vector<CountedPointer<AGNode>>;

ByteString graphStreamFuzzWrite(const CountedPointer<AGNode>& root) {
    Request out("I", "c");
    IAGStreamRequest::streamIn(out, root);
    out.makeHeaderFinal(false);
    return out.buffer().m_buffer;
}

// Reads with `read` under a guard of its own and keeps every node made, so that cycles can be undone.
template <class Read> CountedPointer<AGNode> graphStreamFuzzRead(Read read, GraphStreamFuzzNodes& made) {
    CountedPointer<AGNode> root;
    ThreadFixupMapGuard guard;
    try {
        read(root);
    } catch (const IException&) {
    }
    for (const auto& [key, node] : AGNodeFactory::GetThreadFixupMap())
        if (node)
            made.push_back(node);
    return root;
}

void graphStreamFuzzUnhook(GraphStreamFuzzNodes& made) {
    for (const auto& node : made)
        node->RemoveFollowers();
    made.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool ready = [] {
        AppLog::setMaxLogLevel(-1);
        registerCriteriaFactories();
        registerActivityDefinitionFactories();
        AGActionLoader::LoadFactories();
        registerNodeFactories();
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    const ByteString data(bytes + 1, size - 1);
    GraphStreamFuzzNodes made;
    CountedPointer<AGNode> root = graphStreamFuzzRead(
        [&](CountedPointer<AGNode>& out) {
            if ((bytes[0] & 1) == 0) {
                Request r(static_cast<Connection*>(nullptr));
                r.construct(MemStorage(data, false), ByteOrder(ByteOrder::sm_hostByteOrder));
                IAGStreamRequest::streamOut(r, out);
            } else {
                MemStorage stored(data, false);
                GzipStorage inflating(stored, 6);
                IAGStreamStorage::streamOut(inflating, out);
            }
        },
        made);
    if (root) {
        // A graph the reader accepted is written and read again.
        try {
            const ByteString written = graphStreamFuzzWrite(root);
            CountedPointer<AGNode> again = graphStreamFuzzRead(
                [&](CountedPointer<AGNode>& out) {
                    Request r(static_cast<Connection*>(nullptr));
                    r.construct(MemStorage(written, false), ByteOrder(ByteOrder::sm_hostByteOrder));
                    IAGStreamRequest::streamOut(r, out);
                },
                made);
            (void)again;
        } catch (const IException&) {
        }
    }
    root = nullptr;
    graphStreamFuzzUnhook(made);
    return 0;
}
