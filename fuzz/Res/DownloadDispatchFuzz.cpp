// Fuzz target for the readers of "Download" side requests that peers send: the "DownloadCallback" interface's
// dispatch of "dlcb" (marker, done flag, pieces). The input's bytes are the request's values; one live
// download (marker 0) takes what a valid callback carries, so that routing and storing run too. Only
// IException may come out.
#include <cstddef>
#include <cstdint>
#include <list>

#include "Net/Wire/Request.h"
#include "Res/Download/PushDownload.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

class DiscardingDownload : public PushDownload {
public:
    DiscardingDownload() : PushDownload(0) {}
    bool storeData(const std::list<QX::FileInfo>& pieces) override {
        size_t total = 0;
        for (const QX::FileInfo& p : pieces)
            total += p.data.size();
        return total != size_t(-1);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        AppLog::setMaxLogLevel(-1);
        return true;
    }();
    (void)quiet;
    static DiscardingDownload* receiver = new DiscardingDownload;
    (void)receiver;
    static PushDownload::DownloadCallback_i* callback = new PushDownload::DownloadCallback_i;
    try {
        Request r("DownloadCallback", "dlcb");
        r.construct(MemStorage(ByteString(data, size), false), ByteOrder(ByteOrder::sm_hostByteOrder));
        callback->dispatch(r);
    } catch (const IException&) {
    }
    return 0;
}
