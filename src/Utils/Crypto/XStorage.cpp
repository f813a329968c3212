/*
 * Passes a Storage's bytes through a Crypto++ transformation on their way to or from another
 * Storage. When writing, each Write() puts bytes in and moves on whatever the transformation has
 * ready, and Close() ends the message to bring out the rest. When reading, fill() pulls pieces
 * from the target until enough output is held in m_out, and Read() copies from there. Reading
 * failures are remembered in m_failure, so later reads fail the same way.
 */
#include "Utils/Crypto/XStorage.h"

#include <algorithm>
#include <cstring>

#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/secblock.h>

#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

namespace {

// Runs `body` and turns what it throws into the filter's exceptions, logged under the operation's name.
template <class Body> void guarded(const char* function, const char* unknownText, Body&& body) {
    try {
        body();
    } catch (const CryptoPP::Exception& e) {
        QX_LOG(AppLog::kInfo, "Util", "XStorage", function, "Caught CryptoPP exception: " << e.what());
        // Callers thus deal with IException only, whatever library the failure came from.
        throw IException(IException::kTransform, e.what());
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "Util", "XStorage", function, "Caught " << e.toString());
        // Rethrown unchanged, so the code of the layer that failed reaches the caller.
        throw;
    } catch (...) {
        QX_LOG(AppLog::kWarning, "Util", "XStorage", function, "Caught " << unknownText);
        throw IException(IException::kTransform, unknownText);
    }
}

// The decryptors of the block ciphers: their output is trustworthy only once the message has ended.
bool checksWholeMessage(CryptoPP::BufferedTransformation* t) {
    return dynamic_cast<CryptoPP::DefaultDecryptorWithMAC*>(t) != nullptr ||
           dynamic_cast<CryptoPP::DefaultDecryptor*>(t) != nullptr ||
           dynamic_cast<CryptoPP::LegacyDecryptorWithMAC*>(t) != nullptr ||
           dynamic_cast<CryptoPP::LegacyDecryptor*>(t) != nullptr;
}

IException pastEof() {
    return IException(IException::kConversion, "XStorage::Read() past eof");
}

} // namespace

XStorage::XStorage(Storage& target, CryptoPP::BufferedTransformation* transformation)
    : Storage(target.m_writeMode, true), m_target(&target),
      m_transformation(transformation ? transformation : new CryptoPP::ByteQueue),
      m_out(new CryptoPP::SecByteBlock) {
    // Tests the argument, not the member: null fails each cast, so the plain byte queue is read
    // piece by piece.
    m_wholeMessage = !m_writeMode && checksWholeMessage(transformation);
    // An empty source counts as finished at once: the transformation never gets a MessageEnd(),
    // and the first read of a byte reports past eof.
    m_finished = m_writeMode ? false : m_target->Size() == 0;
}

XStorage::~XStorage() {
    // Only a writer has pending output to push out. Close() marks the writer finished before it
    // can fail, so a failed Close() is not repeated here.
    if (!m_writeMode || m_finished)
        return;
    try {
        Close();
    } catch (const IException& e) {
        QX_LOG(AppLog::kWarning, "Util", "XStorage", "~XStorage",
               "Closing the filter failed; the data may be incomplete: " << e.toString());
    } catch (...) {
        QX_LOG(AppLog::kWarning, "Util", "XStorage", "~XStorage", "Closing the filter failed");
    }
}

// Appends what the transformation has ready to m_out, where the unread bytes lie from m_outStart
// to m_outEnd.
void XStorage::takeOutput() {
    const CryptoPP::lword available = m_transformation->MaxRetrievable();
    if (available == 0)
        return;
    if (m_outStart > 0) { // the bytes read so far make room
        const size_t kept = m_outEnd - m_outStart;
        std::memmove(m_out->data(), m_out->data() + m_outStart, kept);
        // Clears the stale copies behind the moved bytes: with start 100 and end 130, 30 bytes
        // move to the front and bytes 30 to 129 are zeroed.
        std::memset(m_out->data() + kept, 0, m_outEnd - kept);
        m_outStart = 0;
        m_outEnd = kept;
    }
    if (available > m_out->size() - m_outEnd) {
        // Keeps the sum below, and its conversion to size_t, from overflowing.
        if (available > SIZE_MAX / 2 - m_outEnd)
            throw IException(IException::kTransform, "XStorage: the transformed data is too long");
        // At least doubles the block, so many small pieces do not each cause a copy: with size
        // 4096, end 4000 and 200 bytes available, it grows to 8192.
        m_out->CleanGrow(std::max<size_t>(m_outEnd + static_cast<size_t>(available), 2 * m_out->size()));
    }
    m_outEnd += m_transformation->Get(m_out->data() + m_outEnd, static_cast<size_t>(available));
}

// Zeroes the bytes as well as resetting the range, so no deciphered data lingers in the buffer.
void XStorage::dropOutput() noexcept {
    if (m_outEnd > 0)
        std::memset(m_out->data(), 0, m_outEnd);
    m_outStart = m_outEnd = 0;
}

void XStorage::Write(const void* data, unsigned int length) {
    guarded("Write", "Unknown exception from XStorage::Write(buffer,len)", [&] {
        m_transformation->Put(static_cast<const CryptoPP::byte*>(data), length, true);
        moveOutput();
        // Counts the bytes given by the caller, which can differ from the number that reaches the
        // target.
        m_count += length;
    });
}

void XStorage::flush() {
    // Does not end the message, so bytes the transformation still buffers stay there until
    // Close().
    guarded("flush", "Unknown exception from XStorage::flush", [&] { moveOutput(); });
}

// Empties the transformation into the target in pieces of at most kChunk; does nothing when
// reading, where output goes to m_out instead.
void XStorage::moveOutput() {
    if (!m_writeMode)
        return;
    CryptoPP::byte chunk[kChunk];
    for (CryptoPP::lword available = m_transformation->MaxRetrievable(); available > 0;) {
        const size_t n =
            m_transformation->Get(chunk, static_cast<size_t>(std::min<CryptoPP::lword>(available, kChunk)));
        if (n == 0)
            break;
        m_target->Write(chunk, static_cast<unsigned int>(n));
        available -= n;
    }
}

void XStorage::Close() {
    guarded("Close", "Unknown exception from XStorage::Close", [&] { closeStream(); });
}

void XStorage::closeStream() {
    if (m_finished)
        return;
    if (m_writeMode) {
        // Set before the steps that can throw, so a second Close() or the destructor does not end
        // the message twice.
        m_finished = true;
        m_transformation->MessageEnd();
        moveOutput();
        return;
    }
    if (m_failure)
        throw *m_failure;
    // Reading: pass the rest of the target through, dropping what comes out, so that the memory held stays
    // bounded however much the rest expands.
    try {
        dropOutput();
        // Discards output the transformation already holds, as the loop does after each piece.
        m_transformation->Skip();
        uint32_t size = m_target->Size();
        uint32_t position = m_target->Tell();
        uint32_t left = size > position ? size - position : 0;
        CryptoPP::byte chunk[kChunk];
        while (left > 0) {
            const unsigned int piece = std::min(left, kChunk);
            m_target->Read(chunk, piece);
            left -= piece;
            m_transformation->Put(chunk, piece, true);
            m_transformation->Skip();
        }
        m_finished = true;
        // Ending the message makes a decryptor run its final checks, so closing early still
        // reports damaged data.
        m_transformation->MessageEnd();
        m_transformation->Skip();
    } catch (const CryptoPP::Exception& e) {
        // Stored for later reads; the original exception goes on to guarded(), which logs and
        // converts it.
        fail(IException(IException::kTransform, e.what()));
        throw;
    } catch (const IException& e) {
        fail(e);
        throw;
    }
}

void XStorage::Read(unsigned int n) {
    guarded("Read", "Unknown exception from XStorage::Read(len)", [&] { fill(n); });
}

// Puts the reader into its failed state: the error is kept for fill() to throw again, no more
// input is taken, and output already produced is wiped so that none of it can be read.
void XStorage::fail(const IException& error) {
    m_failure = error;
    m_finished = true;
    dropOutput();
    try {
        m_transformation->Skip();
    } catch (...) {
        // The filter goes unused from here on.
    }
}

// Makes at least n bytes available in m_out, or all there are when the source ends sooner. Coming
// up short is not an error here; Read() checks for it.
void XStorage::fill(uint64_t n) {
    if (m_failure)
        throw *m_failure;
    if (m_writeMode)
        return;
    // Asking for everything forces the loop on to the end of the source, so MessageEnd() has
    // checked the message before a single byte is handed out.
    if (m_wholeMessage)
        n = UINT64_MAX;
    if (m_finished || held() >= n)
        return;
    try {
        const uint32_t size = m_target->Size();
        const uint32_t position = m_target->Tell();
        uint32_t left = size > position ? size - position : 0;
        CryptoPP::byte chunk[kChunk];
        while (left > 0 && held() < n) {
            // Checked before each piece, so the held data can pass kMaxHeld by the output of one
            // piece but not grow without bound.
            if (held() > kMaxHeld)
                throw IException(IException::kTransform,
                                 "XStorage: the transformed data is longer than a filter holds at once");
            const unsigned int piece = std::min(left, kChunk);
            m_target->Read(chunk, piece);
            left -= piece;
            m_transformation->Put(chunk, piece, true);
            takeOutput();
        }
        // Reached only when the source is used up. If enough bytes were held earlier, the next
        // call goes on from the target's position.
        if (left == 0) {
            m_finished = true;
            m_transformation->MessageEnd();
            takeOutput();
        }
    } catch (const CryptoPP::Exception& e) {
        fail(IException(IException::kTransform, e.what()));
        throw;
    } catch (const IException& e) {
        fail(e);
        throw;
    }
}

void XStorage::Read(void* buffer, unsigned int length) {
    guarded("Read", "Unknown exception from XStorage::Read(buffer,len)", [&] { fill(length); });
    // Nothing is consumed when too few bytes are left, so a shorter read can still succeed. This
    // is thrown outside guarded() and so is not logged here.
    if (held() < length)
        throw pastEof();
    if (length > 0)
        std::memcpy(buffer, m_out->data() + m_outStart, length);
    m_outStart += length;
    m_count += length;
}

uint32_t XStorage::Size() {
    if (m_writeMode)
        return m_target->Size();
    // The length after transformation is known only once everything has passed through, so asking
    // for it reads the whole source into memory.
    guarded("Size", "Unknown exception from XStorage::Size", [&] { fill(UINT64_MAX); });
    // Adds the bytes already consumed: 300 read and 700 held give 1000. Totals beyond 32 bits are
    // reported as UINT32_MAX.
    const uint64_t total = held() + m_count;
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

uint32_t XStorage::Tell() {
    // Counts bytes on the caller's side of the transformation, not the position in the target.
    return m_count;
}

bool XStorage::Seek(long, IFile::SeekPos) {
    throw IException(IException::kUnsupported, "XStorage::Seek() not implemented");
}
