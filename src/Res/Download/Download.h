// Download: the client proxy of a "Download" service. Each method sends one request and waits for its reply:
// "prepare" makes the service ready the files and answers the first chunk with a token, "getNext" fetches the
// following chunks, "cancel" gives the token up early; "dir" asks which revisions the service holds, and
// "publish" and "publishingIncrement" serve publishing. Errors of the transport and of the service reach the
// caller as IException.
//
//     Download client("Download", 65536);
//     client.useSpecificEndpoint(server);
//     std::list<QX::FileInfo> pieces;
//     uint32_t token = client.prepare(files, "", 1, false, pieces, runtimeVersion);
//     while (token != 0 && client.getNext(token, pieces)) ...
#pragma once

#include <cstdint>
#include <list>

#include "Net/Client/IClient.h"
#include "Utils/Files/FileInfo.h"
#include "Utils/Files/FileVer.h"

class Download : public IClient {
public:
    // Seconds waited for the replies that take long on the service's side.
    static constexpr int kPrepareTimeout = 1200;
    static constexpr int kDirTimeout = 720;
    // "publish" waits this long at most (a service that never answers must not hold the caller forever).
    static constexpr int kPublishTimeout = 1200;

    Download(const QXString<char>& serviceName, uint32_t chunkSize);

    // The token of the prepared download (0: the first chunk, now in `pieces`, completed it).
    uint32_t prepare(const FileVerList& files, const QXString<char>& searchPath, int32_t waitValue,
                     bool groupFlag, std::list<QX::FileInfo>& pieces, uint32_t runtimeVersion);
    // The next chunk into `pieces` (in place of what it held; its pieces' buffers are used again); true while
    // more remain.
    bool getNext(uint32_t token, std::list<QX::FileInfo>& pieces);
    void cancel(uint32_t token);
    // Replaces `files` with the service's revisions and sizes; true when every file was known.
    bool dir(FileVerList& files, const QXString<char>& searchPath);
    bool publish(const std::list<QX::FileInfo>& files);
    uint32_t publishingIncrement();

    uint32_t chunkSize() const noexcept { return m_chunkSize; }
    // The larger of 60 s and 15 s per whole 1024 bytes of the chunk size.
    int getNextTimeout() const noexcept;

private:
    uint32_t m_chunkSize;
};
