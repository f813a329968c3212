/*
 * Packs each call into a request, sends it, and unpacks the reply in the order in which the
 * service's dispatch writes it. The chunk size given at construction goes out with "prepare" and
 * also sets how long "getNext" may wait. Replies that carry pieces go through
 * piecechecksums::check after their own values are read, so damaged pieces are gone before the
 * caller sees the list.
 */
#include "Res/Download/Download.h"

#include <algorithm>
#include <memory>

#include "Net/Wire/FileVerRequest.h"
#include "Net/Wire/Request.h"
#include "Res/Download/DownloadChecksums.h"

Download::Download(const QXString<char>& serviceName, uint32_t chunkSize)
    : IClient(serviceName, "Download"), m_chunkSize(chunkSize) {}

int Download::getNextTimeout() const noexcept {
    // Whole 1024-byte units count: 65536 gives 64 * 15 = 960 seconds, while 1023 gives 0 and so
    // the minimum of 60. The product is computed in 64 bits before it is narrowed to int.
    const uint64_t perChunk = uint64_t(15) * (m_chunkSize / 1024);
    return static_cast<int>(std::max<uint64_t>(60, std::min<uint64_t>(perChunk, 0x7FFFFFFF)));
}

uint32_t Download::prepare(const FileVerList& files, const QXString<char>& searchPath, int32_t waitValue,
                           bool groupFlag, std::list<QX::FileInfo>& pieces, uint32_t runtimeVersion) {
    std::unique_ptr<Request> request(makeRequest("prepare", true));
    request->timeout(kPrepareTimeout);
    const std::list<FileVer>& wanted = files;
    *request << wanted << m_chunkSize << searchPath << waitValue << groupFlag << runtimeVersion;
    request->invoke(true, true);
    // Cleared only after the call has returned, so a call that throws leaves the caller's list as
    // it was.
    pieces.clear();
    uint32_t token = 0;
    *request >> pieces >> token;
    // Has to follow the reading of the token, since the checksums come after it in the reply.
    piecechecksums::check(*request, pieces);
    return token;
}

bool Download::getNext(uint32_t token, std::list<QX::FileInfo>& pieces) {
    std::unique_ptr<Request> request(makeRequest("getNext", false));
    request->timeout(getNextTimeout());
    *request << token;
    request->invoke(true, true);
    // The reply's pieces go over the caller's, whose buffers are used again (a caller that keeps its list
    // from one chunk to the next allocates nothing for the bytes).
    bool more = false;
    *request >> pieces >> more;
    // Dropping a piece does not change the returned flag; the caller goes on fetching the
    // remaining chunks.
    piecechecksums::check(*request, pieces);
    return more;
}

void Download::cancel(uint32_t token) {
    // The service ignores a token it no longer holds, so cancelling a download that has already
    // finished raises no error.
    std::unique_ptr<Request> request(makeRequest("cancel", true));
    *request << token;
    request->invoke(true, true);
}

bool Download::dir(FileVerList& files, const QXString<char>& searchPath) {
    std::unique_ptr<Request> request(makeRequest("dir", true));
    request->timeout(kDirTimeout);
    const std::list<FileVer>& wanted = files;
    *request << wanted << searchPath;
    request->invoke(true, true);
    bool known = false;
    // The request and the answer use the same list, so it may be emptied only after the request
    // has been written and sent.
    std::list<FileVer>& answer = files;
    answer.clear();
    *request >> known >> answer;
    return known;
}

bool Download::publish(const std::list<QX::FileInfo>& files) {
    std::unique_ptr<Request> request(makeRequest("publish", true));
    request->timeout(kPublishTimeout);
    *request << files;
    request->invoke(true, true);
    bool published = false;
    *request >> published;
    return published;
}

uint32_t Download::publishingIncrement() {
    std::unique_ptr<Request> request(makeRequest("publishingIncrement", true));
    request->invoke(true, true);
    uint32_t increment = 0;
    *request >> increment;
    return increment;
}
