// Fuzz target for the download client's readers of a service's replies: the input's bytes are what the
// service sends back to "prepare", "getNext", "dir", "publish", "publishingIncrement" or "cancel", read by
// the client's own methods over a connection whose peer is those bytes. Only IException may come out, never a
// crash or another exception.
//
// Input: one byte choosing the command, then the service's bytes. Seeds: the replies a service writes
// (ORRINDAL_FUZZ_WRITE_SEEDS=<folder> download_reply_fuzz writes them).
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "Net/MemoryConnection.h"
#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Download/Download.h"
#include "Res/Download/DownloadChecksums.h"
#include "Support/FuzzSupport.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

// A client bound to a connection given to it instead of one found on the network.
class DownloadOverBytes : public Download {
public:
    DownloadOverBytes() : Download("Download", 4096) { useSpecificEndpoint(Endpoint("127.0.0.1", 9)); }
    void assertConnection() override {}
    void use(CountedPointer<Connection> c) { setConnection(std::move(c)); }
};

// The commands in the order of the input's first byte: prepare, getNext, dir, publish, publishingIncrement,
// cancel.
constexpr unsigned kDownloadReplyCommandCount = 6;

template <class Fill> ByteString downloadReply(uint8_t selector, const char* command, Fill fill) {
    Request r("Download", command);
    fill(r);
    r.makeHeaderFinal(false);
    ByteString input(1, selector);
    input += r.buffer().m_buffer;
    return input;
}

fuzzsupport::Seeds downloadReplySeeds() {
    const std::list<QX::FileInfo> pieces{QX::FileInfo(FileVer("a", 3, 5), 0, ByteString(5, 'x')),
                                         QX::FileInfo(FileVer("dir\\c", 1, 9), 4, ByteString(5, 'y'))};
    const std::list<FileVer> versions{FileVer("a", 3, 5), FileVer("dir\\c", 1, 9)};
    return {
        {"prepare", downloadReply(0, "prepare", [&](Request& r) { r << pieces << 7u; })},
        {"prepare_done",
         downloadReply(0, "prepare", [&](Request& r) { r << std::list<QX::FileInfo>{} << 0u; })},
        {"getnext", downloadReply(1, "getNext", [&](Request& r) { r << pieces << true; })},
        {"prepare_checked",
         downloadReply(0, "prepare", [&](Request& r) { r << pieces << 7u << piecechecksums::of(pieces); })},
        {"getnext_checked",
         downloadReply(1, "getNext", [&](Request& r) { r << pieces << true << piecechecksums::of(pieces); })},
        {"getnext_damaged", downloadReply(1, "getNext",
                                          [&](Request& r) {
                                              r << pieces << true << std::vector<uint32_t>{1u, 2u};
                                          })},
        {"dir", downloadReply(2, "dir", [&](Request& r) { r << true << versions; })},
        {"publish", downloadReply(3, "publish", [](Request& r) { r << true; })},
        {"increment", downloadReply(4, "publishingIncrement", [](Request& r) { r << 42u; })},
        {"cancel", downloadReply(5, "cancel", [](Request&) {})},
        {"error", downloadReply(0, "prepare",
                                [](Request& r) {
                                    r.setException(IException(IException::kInvalidArgument, "no such file"));
                                })},
    };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::writeSeedsIfAsked(downloadReplySeeds);
    AppLog::setMaxLogLevel(-1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static DownloadOverBytes* client = new DownloadOverBytes; // one client for the whole run
    client->use(CountedPointer<Connection>(new MemoryConnection(data + 1, size - 1)));
    std::list<QX::FileInfo> pieces;
    try {
        switch (data[0] % kDownloadReplyCommandCount) {
        case 0:
            client->prepare({FileVer("a", 0, 0)}, "", 1, false, pieces, 1);
            break;
        case 1:
            client->getNext(7, pieces);
            break;
        case 2: {
            FileVerList files{FileVer("a", 0, 0), FileVer("dir\\c", 0, 0)};
            client->dir(files, "");
            break;
        }
        case 3:
            client->publish({QX::FileInfo(FileVer("a", 1, 1), 0, ByteString(1, 'z'))});
            break;
        case 4:
            client->publishingIncrement();
            break;
        default:
            client->cancel(7);
            break;
        }
    } catch (const IException&) {
    }
    client->use(nullptr);
    return 0;
}
