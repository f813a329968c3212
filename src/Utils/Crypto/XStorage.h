// XStorage: a Storage that passes what is written to it through a byte transformation (a Crypto++
// BufferedTransformation: a cipher's encryptor or decryptor, a gzip filter, a hash filter) into another
// storage, or reads another storage through one. It adds nothing to the data: the target receives exactly the
// transformation's output, from its position when the filter was made; a reading filter consumes the target
// from its position at the first read to its end, so an enciphered or compressed body is the last thing in
// its stream.
//
// Reading moves data in pieces of kChunk bytes and transforms only as much of the target as the reads need,
// so a small gzip that inflates hugely is handed out as asked, never inflated whole. Two exceptions:
// - A cipher's decryptor checks the whole message (passphrase, padding, MAC) only at its end, but passes
//   clear bytes on before that. A reading filter over a decryptor therefore runs the whole target through it
//   at the first read, and hands out nothing unless every check passed.
// - Size() transforms the whole rest of the target.
// A reading filter never holds more than kMaxHeld transformed bytes for that: a longer stream fails Size()
// (and a decryptor's first read) with IException code 7170.
//
// Failures inside the filter are logged (class "XStorage", category "Util") and thrown as IException: code
// 7170 for the transformation's errors (a wrong key, bad padding, a failed check, corrupt compressed data),
// the target's own IException unchanged. After a failure a reading filter hands out nothing more: every later
// read throws the same exception again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Utils/Crypto/CryptoFwd.h"
#include "Utils/Values/IException.h"
#include "Utils/Storage/Storage.h"

class XStorage : public Storage {
public:
    // Bytes moved at a time between the target and the transformation.
    static constexpr unsigned int kChunk = 10240;
    // The most transformed bytes a reading filter holds at once (see above).
    static constexpr uint64_t kMaxHeld = 64ull * 1024 * 1024;

    // Takes ownership of `transformation` (null: bytes pass unchanged). Writes when `target` is being written
    // and reads when it is being read; a reading filter over an empty target is finished at once. `target`
    // is not owned and must outlive the filter.
    XStorage(Storage& target, CryptoPP::BufferedTransformation* transformation);
    // Closes a writing filter (failures are logged and dropped: owners that must know that the data arrived
    // call Close() first), then deletes the transformation. The target is left as it is.
    ~XStorage() override;

    // Puts the bytes into the transformation and writes the output available so far to the target.
    void Write(const void* data, unsigned int length) override;
    // Exactly `length` transformed bytes, or IException code 7168 "XStorage::Read() past eof" when the
    // transformed stream ends before them (nothing is taken then). A writing filter has nothing to read.
    void Read(void* buffer, unsigned int length) override;
    // Writing: the target's size. Reading: the length of the whole transformed stream (the rest of the target
    // is transformed for it).
    uint32_t Size() override;
    // Bytes accepted by Write or delivered by Read so far.
    uint32_t Tell() override;
    // IException code 7169 "XStorage::Seek() not implemented".
    bool Seek(long offset, IFile::SeekPos from) override;
    bool CanSeek() override { return false; }

    // Ends the stream; once only. Writing: signals the end of the message (a cipher's padding and MAC, a
    // gzip trailer) and writes the rest of the output to the target. Reading: runs the rest of the target
    // through the transformation to its end, so that its end checks (a gzip trailer, a MAC) run even when
    // the reader stopped early; transformed bytes not yet read are dropped.
    virtual void Close();
    // Makes at least `n` transformed bytes available, or as many as the rest of the target gives; at the end
    // of the target, signals the end of the message.
    virtual void Read(unsigned int n);
    // Writing: moves the output available so far to the target, kChunk bytes at a time.
    void flush();

protected:
    Storage* m_target;
    std::unique_ptr<CryptoPP::BufferedTransformation> m_transformation;
    // Writing: closed. Reading: the end of the target has been passed to the transformation.
    bool m_finished;
    uint32_t m_count = 0;

private:
    // The unguarded bodies of Read(n), flush() and Close().
    void fill(uint64_t n);
    void moveOutput();
    void closeStream();
    // Reading: moves what the transformation has put out into m_out.
    void takeOutput();
    // Transformed bytes held and not yet read.
    uint64_t held() const noexcept { return m_outEnd - m_outStart; }
    // Wipes and forgets the bytes held.
    void dropOutput() noexcept;
    // Records a reading failure and drops the bytes held, so that nothing unchecked is handed out later.
    void fail(const IException& error);

    // Reading: the transformed bytes from m_outStart to m_outEnd are the next ones to read. Kept here rather
    // than in the transformation, whose queue takes time in proportion to its length to tell its length; the
    // block is wiped when it grows or goes, as clear text should be.
    std::unique_ptr<CryptoPP::SecByteBlock> m_out;
    size_t m_outStart = 0;
    size_t m_outEnd = 0;
    // The transformation checks the whole message only at its end (a cipher's decryptor).
    bool m_wholeMessage = false;
    std::optional<IException> m_failure;
};
