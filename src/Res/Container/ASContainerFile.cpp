/*
 * Ties the handle of one record to its container: transfers are passed on to the owner, and the
 * two stream methods keep the record's numbers in a single order, on which both the index and the
 * scan of the data file depend.
 */
#include "Res/Container/ASContainerFile.h"

#include "Res/Container/ASContainer.h"
#include "Utils/Storage/Storage.h"

ASContainerFile::ASContainerFile(ASContainer* owner, const QXString<char>& fullName, uint32_t revision,
                                 uint32_t size, uint32_t capacity)
    : AssetFileHandle(QXString<char>(), revision, size), m_owner(owner), m_fullName(fullName),
      m_capacity(capacity) {}

ASContainerFile::~ASContainerFile() = default;

int32_t ASContainerFile::FileSeekWrite(const unsigned char* data, int32_t len, int32_t offset) {
    // The owner pointer is not counted, so validity is checked before it is used: an invalid
    // handle may outlive its container.
    if (!isValid())
        return 0;
    return m_owner->write(*this, data, len, offset);
}

void ASContainerFile::MarkEOF() {}

Storage& ASContainerFile::streamOut(Storage& s) {
    AssetFileHandle::streamOut(s);
    return s << m_capacity << m_state.load() << m_headerOffset << m_dataOffset;
}

Storage& ASContainerFile::streamIn(Storage& s) {
    AssetFileHandle::streamIn(s);
    // The atomic state is loaded through a plain signed number.
    int32_t state = 0;
    s >> m_capacity >> state >> m_headerOffset >> m_dataOffset;
    m_state = state;
    return s;
}

int32_t ASContainerFile::read(unsigned char*& data, int32_t len, int32_t offset) {
    if (!isValid())
        return 0;
    return m_owner->read(*this, data, len, offset);
}

int32_t ASContainerFile::state() const {
    return m_state.load(std::memory_order_acquire);
}
