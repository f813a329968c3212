// ASPartitionStoreAlgorithm: the scheme that tells a partition store which of its partitions holds a file;
// ASHashStoreAlgorithm spreads names over a fixed number of partitions by a hash of the name.
#pragma once

#include <cstdint>
#include <set>

#include "Utils/Files/FileVer.h"
#include "Utils/Values/SmartBody.h"

class ASPartitionStoreAlgorithm : public SmartBody {
public:
    ~ASPartitionStoreAlgorithm() override = default;
    virtual uint32_t getPartitionId(const FileVer& ver) = 0;
    // Empties `ids` and inserts every partition id.
    virtual void getAllPartitionIds(std::set<uint32_t>& ids) = 0;
    virtual bool isPartitionIdValid(uint32_t id) = 0;
};

class ASHashStoreAlgorithm : public ASPartitionStoreAlgorithm {
public:
    // A count of 0 is taken as 1: every name needs a partition.
    explicit ASHashStoreAlgorithm(uint32_t count);

    // MurmurHash3 x86 32-bit (seed 0) of the name with every "/" turned into "\", modulo the count.
    uint32_t getPartitionId(const FileVer& ver) override;
    // 0 to count - 1.
    void getAllPartitionIds(std::set<uint32_t>& ids) override;
    bool isPartitionIdValid(uint32_t id) override;
    virtual uint32_t getNumHashes() const;
    // A count of 0 is taken as 1.
    virtual void setNumHashes(uint32_t count);

private:
    uint32_t m_count;
};
