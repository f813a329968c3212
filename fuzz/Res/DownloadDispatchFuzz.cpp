// Fuzz target for the readers of the download requests that peers send: the service's dispatch of every
// "Download" command and the "DownloadCallback" interface's dispatch of "dlcb" (marker, done flag, pieces).
// Input: one byte choosing the command, then the request's values. The service serves one search path with
// no stores (nothing is found, nothing leaves the process); one live download (marker 0) takes what a valid
// callback carries, so that routing and storing run too. Only IException may come out.
#include <cstddef>
#include <cstdint>
#include <list>

#include "Net/Wire/Request.h"
#include "Res/Download/Download_i.h"
#include "Res/Download/PushDownload.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

class DiscardingDownload : public PushDownload {
public:
    DiscardingDownload() : PushDownload(0) {}
    bool storeData(std::list<QX::FileInfo>& pieces) override {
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
    static Download_i* service = [] {
        auto* s = new Download_i("Download");
        s->addSearchPath("fuzzPath");
        return s;
    }();
    static const char* const kCommands[] = {
        "dlcb",    "prepare", "prepareEx",    "getNext", "getNextEx",          "cancel",
        "publish", "dir",     "pushDownload", "stats",   "publishingIncrement"};
    if (size == 0)
        return 0;
    const char* command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
    try {
        const bool toCallback = data[0] % (sizeof kCommands / sizeof kCommands[0]) == 0;
        Request r(toCallback ? "DownloadCallback" : "Download", command);
        r.construct(MemStorage(ByteString(data + 1, size - 1), false),
                    ByteOrder(ByteOrder::sm_hostByteOrder));
        if (toCallback)
            callback->dispatch(r);
        else
            service->dispatch(r);
    } catch (const IException&) {
    }
    return 0;
}
