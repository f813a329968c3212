/*
 * Places a file by the hash of its name alone, so revision and size play no part and all versions
 * of a name share a partition. The constructor and setNumHashes keep m_count at 1 or more, which
 * the modulo relies on.
 */
#include "Res/Files/ASPartitionStoreAlgorithm.h"

#include "Utils/Text/MurmurHash3.h"
#include "Utils/Text/StringFormatter.h"

ASHashStoreAlgorithm::ASHashStoreAlgorithm(uint32_t count) : m_count(count == 0 ? 1 : count) {}

uint32_t ASHashStoreAlgorithm::getPartitionId(const FileVer& ver) {
    QXString<char> name;
    // Both spellings must hash alike: "a/b" becomes "a\b" before hashing.
    StringFormatter::xform(name, ver.name, '/', '\\');
    uint32_t hash = 0;
    MurmurHash3_x86_32(name.data(), static_cast<int>(name.size()), 0, &hash);
    return hash % m_count;
}

void ASHashStoreAlgorithm::getAllPartitionIds(std::set<uint32_t>& ids) {
    ids.clear();
    for (uint32_t id = 0; id < m_count; ++id)
        ids.insert(id);
}

bool ASHashStoreAlgorithm::isPartitionIdValid(uint32_t id) {
    return id < m_count;
}
uint32_t ASHashStoreAlgorithm::getNumHashes() const {
    return m_count;
}
void ASHashStoreAlgorithm::setNumHashes(uint32_t count) {
    // A new count moves names: a hash of 10 gives id 2 with 4 partitions but id 0 with 5.
    m_count = count == 0 ? 1 : count;
}
