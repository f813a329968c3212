// ASContainerFile: the handle of one record of a container store's data file. Besides the handle's numbers it
// knows the record's capacity (the length of its data area), where its header and data area lie in the data
// file, and its state (0 live, 1 removed). Its own name stays empty: the container keeps names in its maps.
#pragma once

#include <atomic>
#include <cstdint>

#include "Res/Stores/AssetFileHandle.h"

class ASContainer;

class ASContainerFile : public AssetFileHandle {
public:
    static constexpr int32_t kLive = 0;
    static constexpr int32_t kRemoved = 1;

    // A handle of `owner` (not held: the owner marks its handles invalid before it goes).
    ASContainerFile(ASContainer* owner, const QXString<char>& fullName, uint32_t revision, uint32_t size,
                    uint32_t capacity);
    ~ASContainerFile() override;

    // ASContainer::write while the handle is valid, else 0.
    int32_t FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) override;
    // Nothing: a file is complete when its bytes written reach its size.
    void MarkEOF() override;
    // Revision, bytes written, size, then capacity, state (signed), header offset and data offset.
    Storage& streamOut(Storage& s) override;
    Storage& streamIn(Storage& s) override;
    // ASContainer::read while the handle is valid, else 0.
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override;
    virtual int32_t state() const;

    uint32_t capacity() const noexcept { return m_capacity; }
    uint32_t headerOffset() const noexcept { return m_headerOffset; }
    uint32_t dataOffset() const noexcept { return m_dataOffset; }

private:
    friend class ASContainer;

    ASContainer* m_owner;
    // The name the container files the record under (kept for finding it again; filename() stays empty).
    QXString<char> m_fullName;
    uint32_t m_capacity;
    uint32_t m_headerOffset = 0;
    uint32_t m_dataOffset = 0;
    std::atomic<int32_t> m_state{kLive};
};
