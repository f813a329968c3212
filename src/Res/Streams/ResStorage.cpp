/*
 * Serves one asset as a sequential stream, either straight from its handle or from a buffer
 * inflated beforehand. Both constructors end in initialize, which examines the first 16 bytes:
 * compressed contents go into m_inflated and the handle is released, anything else keeps the
 * handle. From then on, whether m_handle is set tells Read and Remaining where the bytes are, and
 * m_position is the one cursor for reading and writing.
 */
#include "Res/Streams/ResStorage.h"

#include <cstring>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Utils/Crypto/GunzipMessage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

const char* const kResStorageDefaultPath = "default";

} // namespace

ResStorage::ResStorage(const FileVer& ver, bool writeMode) : Storage(writeMode, true) {
    try {
        FileVer copy = ver;
        // The search is given a copy, so that ver still holds the request when a second attempt
        // starts from it.
        m_handle = AssetStoreMgr::SearchAndOpen(copy, kResStorageDefaultPath, true);
        try {
            initialize();
        } catch (const IException&) {
            // A cached copy whose compressed contents do not read is fetched again once, then read anew.
            const FileVer damaged(copy.name, copy.revision, 0);
            // The damaged copy's handle is let go before that copy is replaced.
            m_handle = nullptr;
            if (writeMode || !AssetStoreMgr::RefetchDamaged(damaged, kResStorageDefaultPath))
                throw;
            copy = ver;
            m_handle = AssetStoreMgr::SearchAndOpen(copy, kResStorageDefaultPath, true);
            // A failure here goes past the inner handler to the outer one, so there is at most one
            // refetch.
            initialize();
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Res", "ResStorage", "ResStorage", ver.name << ": " << e);
        throw IException(e);
    }
}

ResStorage::ResStorage(AssetFileHandle& handle, bool writeMode) : Storage(writeMode, true) {
    try {
        m_handle = &handle; // takes a reference only while the handle is live
        initialize();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Res", "ResStorage", "ResStorage", "Caught " << e);
        throw IException(e);
    }
}

ResStorage::~ResStorage() = default;

void ResStorage::initialize() {
    m_size = 0;
    m_position = 0;
    // A write stream, or one without an asset, keeps size 0, and Read then refuses.
    if (m_writeMode || !m_handle)
        return;
    unsigned char header[kCompressedHeaderSize] = {};
    const int32_t got = m_handle->FileSeekRead(header, kCompressedHeaderSize, 0);
    // A file shorter than the header cannot match and is read as plain.
    if (got == static_cast<int32_t>(kCompressedHeaderSize) &&
        std::memcmp(header, kCompressedSignature, 4) == 0) {
        // The stated size is big-endian: bytes 00 01 00 00 give 65536.
        m_size = (uint32_t(header[12]) << 24) | (uint32_t(header[13]) << 16) | (uint32_t(header[14]) << 8) |
                 uint32_t(header[15]);
        // A handle that states fewer bytes than the header holds has no compressed body at all.
        const uint32_t handleSize = m_handle->size();
        const uint32_t compressedLength =
            handleSize > kCompressedHeaderSize ? handleSize - kCompressedHeaderSize : 0;
        ByteString compressed(compressedLength, 0);
        if (compressedLength > 0)
            m_handle->FileSeekRead(compressed.data(), static_cast<int32_t>(compressedLength),
                                   static_cast<int32_t>(kCompressedHeaderSize));
        try {
            // The stated size only sizes the reservation up to what the input could plausibly inflate to;
            // the content's real length bounds every read.
            const size_t reserve = std::min<size_t>(m_size, size_t(compressedLength) * 1032 + 64);
            // For 100 compressed bytes the reservation stops at 103264, however much the header
            // states.
            Security::gunzipMessage(compressed.data(), compressed.size(), reserve, m_inflated);
        } catch (const IException& e) {
            QX_LOG(AppLog::kWarning, "Res", "ResStorage", "initialize", "Caught" << e);
            throw;
        }
        // Bytes 8 to 11 of the contents are replaced by the header's; contents shorter than 12
        // bytes are patched as far as they reach.
        for (size_t i = 8; i < 12 && i < m_inflated.size(); ++i)
            m_inflated[i] = header[i];
        // Releasing the handle is what switches Read and Remaining to m_inflated.
        m_handle = nullptr;
        return;
    }
    m_size = m_handle->size();
    m_inflated.clear();
}

void ResStorage::Read(void* buffer, unsigned int length) {
    if (m_size == 0)
        throw IException(IException::kFile, "ResStorage::Read (zero length)");
    if (m_handle) {
        const int32_t count =
            m_handle->FileSeekRead(static_cast<unsigned char*>(buffer), static_cast<int32_t>(length),
                                   static_cast<int32_t>(m_position));
        // The position moves by what did arrive, even when the read then throws as short.
        m_position += static_cast<uint32_t>(count > 0 ? count : 0);
        // A short read would hand the reader bytes nobody wrote: the stream's contract is all or an error.
        if (count < 0 || static_cast<uint32_t>(count) < length)
            throw IException(IException::kFile, "ResStorage::Read (invalid index)");
        return;
    }
    const uint32_t end = m_position + length; // unsigned 32-bit, as the stream's positions are
    // The first test catches wrap-around: position 10 plus length 0xFFFFFFFA gives 4, which the
    // second test alone could let through.
    if (end < m_position || end > m_inflated.size())
        throw IException(IException::kFile, "ResStorage::Read (invalid index)");
    if (length > 0)
        std::memcpy(buffer, m_inflated.data() + m_position, length);
    m_position = end;
}

void ResStorage::Write(const void* data, unsigned int length) {
    // An inflated stream has released its handle, so it cannot be written either.
    if (!m_handle)
        throw IException(IException::kFile, "ResStorage::Write");
    const int32_t count =
        m_handle->FileSeekWrite(static_cast<const unsigned char*>(data), static_cast<int32_t>(length),
                                static_cast<int32_t>(m_position));
    m_position += static_cast<uint32_t>(count > 0 ? count : 0);
}

uint32_t ResStorage::Size() {
    return m_size;
}

uint32_t ResStorage::Tell() {
    return m_position;
}

bool ResStorage::Seek(long, IFile::SeekPos) {
    return true;
}

bool ResStorage::CanSeek() {
    return false;
}

uint64_t ResStorage::Remaining() {
    // Counts bytes present, not the stated size: 300 of 1000 written and 100 read leave 200.
    const uint64_t available = m_handle ? m_handle->bytesWritten() : m_inflated.size();
    return available > m_position ? available - m_position : 0;
}
