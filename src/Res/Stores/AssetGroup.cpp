#include "Res/Stores/AssetGroup.h"

#include <vector>

AssetGroup::AssetGroup(const QXString<char>& name) : Work(true, 0), m_name(name) {}

AssetGroup::~AssetGroup() = default;

bool AssetGroup::Add(const FileVerRegistry& registry) {
    if (started())
        return false;
    std::vector<FileVer> entries;
    registry.copyTo(entries);
    m_wanted.insert(m_wanted.end(), entries.begin(), entries.end());
    return true;
}

void AssetGroup::start() {
    m_started.store(true, std::memory_order_release);
    keepWorking(false);
}
