// ASVolumeStoreFile: the handle of one file of the volume store. It holds the whole file in memory: a handle
// from open has read it from its volume, one from create is filled by the caller and written out by the
// store's done.
#pragma once

#include <cstdint>

#include "Res/Stores/AssetFileHandle.h"
#include "Utils/Text/QXString.h"

class ASVolumeStoreFile : public AssetFileHandle {
public:
    ASVolumeStoreFile(const QXString<char>& name, uint32_t revision, uint32_t size);
    ~ASVolumeStoreFile() override;

    // Copies `len` bytes to `offset`, growing the buffer with zeros; adds `len` to the bytes written and
    // returns it. 0 for a null source, a negative length or offset, an invalid handle, or a write that would
    // end beyond the declared size.
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override;
    // Nothing: the store writes the file in done.
    void MarkEOF() override;
    // Copies `len` bytes at `pos` of the buffer; 0 (logged) for a range outside it.
    int32_t read(unsigned char*& data, int32_t len, int32_t pos) override;

    // The file's bytes; done writes them, open fills them.
    ByteString& buffer() noexcept { return m_buffer; }
    const ByteString& buffer() const noexcept { return m_buffer; }
    // After open filled the buffer: every byte is there.
    void setComplete() { m_bytesWritten.store(m_size.load()); }

private:
    ByteString m_buffer;
};
