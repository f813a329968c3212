/*
 * Copies files from one store into another: preLoad walks a group's wanted list, opens entries in
 * the source, validates them if the group asks for it, reads each whole and saves it through a new
 * handle in the target. The remaining calls go to the source or give a fixed answer, except
 * isStoreEnabled, which needs both stores.
 */
#include "Res/Container/ASArchive.h"

#include <memory>

#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/AssetGroup.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"

ASArchive::ASArchive(AssetStore& source, LocalStore& target) {
    m_source = &source;
    m_target = &target;
    runtimeVersion(AssetFileHandle::kInvalidRevision);
    allowRuntimeVersionChanges(false);
}

ASArchive::~ASArchive() {
    m_target = nullptr;
    m_source = nullptr;
}

bool ASArchive::isStoreEnabled() const {
    return m_source && m_source->isStoreEnabled() && m_target && m_target->isStoreEnabled();
}

bool ASArchive::dir(FileVer& ver) {
    return m_source ? m_source->dir(ver) : false;
}

bool ASArchive::publishFile(AssetStoreChain&, const QX::FileInfo&) {
    return false;
}

void ASArchive::flushCache(unsigned flags) {
    if (m_source)
        m_source->flushCache(flags);
}

void ASArchive::preLoad(AssetStoreChain&, AssetGroup& group) {
    if (!m_source || !m_target)
        return;
    const bool validate = group.validate();
    std::list<FileVer>& wanted = group.wanted();
    CountedPointer<AssetFileHandle> source;
    // The loop has no step of its own: a skipped entry advances the iterator and stays wanted,
    // while a handled one is erased and erase returns its successor.
    for (auto entry = wanted.begin(); entry != wanted.end();) {
        if (!group.continueWorking())
            break;
        source = m_source->open(*entry, false);
        if (!source) {
            ++entry;
            continue;
        }
        if (validate && !AssetStoreMgr::Validate(*source)) {
            QX_LOG(AppLog::kNote, "Download", "ASArchive", "preLoad",
                   "Skipping corrupt file: " << entry->name << " version " << entry->revision);
            ++entry;
            continue;
        }
        const uint32_t size = source->size();
        // The copy takes the revision the source really holds: if 5 is wanted and the source
        // offers 7, the target records 7.
        CountedPointer<AssetFileHandle> target =
            m_target->create(FileVer(entry->name, source->revision(), size));
        if (target) {
            // Sizes are 32-bit and reads take a signed length: a file of 2 GiB or more cannot be read whole.
            int32_t got = -1;
            std::unique_ptr<unsigned char[]> buffer;
            if (size <= 0x7FFFFFFFu) {
                buffer.reset(AssetFileHandle::AllocData(static_cast<int32_t>(std::max<uint32_t>(size, 1))));
                got = source->Load(buffer.get(), static_cast<int32_t>(size));
            }
            // The size test is repeated because a size of 0xFFFFFFFF casts to -1, which equals the
            // initial `got` and would pass a null buffer to Save.
            if (got == static_cast<int32_t>(size) && size <= 0x7FFFFFFFu)
                target->Save(buffer.get(), static_cast<int32_t>(size));
            else
                QX_LOG(AppLog::kNote, "Download", "ASArchive", "preLoad",
                       "Skipping corrupt (short) file: " << entry->name << " version " << entry->revision);
        }
        m_target->done(std::vector<CountedPointer<AssetFileHandle>>{target});
        entry = wanted.erase(entry);
    }
}
