/*
 * Checks how a volume registry picks the place for the next file and names its entries, and how a
 * file registry orders, removes and gathers its entries. The placement test is table driven: each
 * row fills a fresh registry with high-water marks, asks for a location, then compares the volume,
 * the offset and the updated current volume. Marks are written straight into the entries, so no
 * volume has to exist on disk.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Res/Volumes/VolumeRegistries.h"
#include "Utils/Values/IException.h"

namespace volumeregistriestest {

constexpr uint64_t kMB = 1ull << 20;

// The last two fields are the expected results, the others are inputs. current goes in as the
// batch's volume, with -1 for none, and must come back equal to volume.
struct PlacementCase {
    const char* what;
    uint64_t threshold;
    std::map<uint32_t, uint64_t> highWater; // registered volumes
    int64_t current;
    uint64_t recordBytes;
    uint32_t volume;
    uint32_t offset;
};

TEST(VolumePlacement, PicksVolumeAndOffset) {
    // A threshold of 0 means no limit. With threshold 1000 and marks 1000 and 1500 on volumes 0
    // and 2, both are full, so the unused number 1 is expected at offset 0. In the last row
    // 0xFFFFFF00 + 0x200 = 0x100000100 no longer fits 32 bits, so a new volume is due even without
    // a limit.
    const PlacementCase cases[] = {
        {"empty registry", 10 * kMB, {}, -1, 0, 0, 0},
        {"empty registry, no limit", 0, {}, 5, 0, 0, 0},
        {"one byte below the threshold still takes a file",
         10 * kMB,
         {{0, 10 * kMB - 1}},
         -1,
         0,
         0,
         uint32_t(10 * kMB - 1)},
        {"at the threshold takes none", 10 * kMB, {{0, 10 * kMB}}, -1, 0, 1, 0},
        {"first gap in the numbers", 1000, {{0, 1000}, {2, 1500}}, -1, 0, 1, 0},
        {"no gap: the next number", 1000, {{0, 1000}, {1, 1000}, {2, 1000}}, -1, 0, 3, 0},
        {"the batch's volume first", 1000, {{0, 100}, {1, 50}}, 1, 0, 1, 50},
        {"a full batch volume: the lowest with room", 1000, {{0, 100}, {1, 1000}}, 1, 0, 0, 100},
        {"an unregistered batch volume is ignored", 1000, {{0, 100}}, 7, 0, 0, 100},
        {"no limit: the lowest volume", 0, {{0, 5 * kMB}, {1, 3}}, -1, 0, 0, uint32_t(5 * kMB)},
        {"no limit: the batch's volume", 0, {{0, 5}, {1, 3}}, 1, 0, 1, 3},
        {"a record that would end beyond 32 bits", 0, {{0, 0xFFFFFF00ull}}, 0, 0x200, 1, 0},
    };
    for (const PlacementCase& c : cases) {
        VolumeRegistry registry;
        for (const auto& [number, mark] : c.highWater) {
            // Both flags start opposite to the expected values, so the call has to write them to
            // pass.
            bool created = false;
            bool exists = true;
            VolumeRegistry::Entry* entry =
                registry.FindOrCreateEntry("/nonexistent/", number, created, exists);
            EXPECT_TRUE(created);
            EXPECT_FALSE(exists);
            entry->highWater = mark;
        }
        int64_t current = c.current;
        // No row expects 99, so an output left unwritten fails the comparison.
        uint32_t volume = 99;
        uint32_t offset = 99;
        registry.CalcNewFileVolumeLocation(c.threshold, current, volume, offset, c.recordBytes);
        EXPECT_EQ(volume, c.volume) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        EXPECT_EQ(current, int64_t(c.volume)) << c.what;
    }
}

TEST(VolumeRegistryEntries, NamesPathsAndFlags) {
    EXPECT_EQ(VolumeRegistry::volumeFileName(0), "vol_00000.bin");
    EXPECT_EQ(VolumeRegistry::volumeFileName(123), "vol_00123.bin");
    // Five digits is a minimum width: a longer number is kept whole, not cut.
    EXPECT_EQ(VolumeRegistry::volumeFileName(1234567), "vol_1234567.bin");
    VolumeRegistry registry;
    bool created = false;
    bool exists = false;
    VolumeRegistry::Entry* entry = registry.FindOrCreateEntry("/d/", 3, created, exists);
    EXPECT_EQ(entry->path, "/d/vol_00003.bin");
    EXPECT_FALSE(entry->inUse);
    EXPECT_FALSE(entry->file->isOpen());
    // Asking again for the same number must give the same entry object, not a second one.
    EXPECT_EQ(registry.FindOrCreateEntry("/d/", 3, created, exists), entry);
    EXPECT_FALSE(created);
    EXPECT_FALSE(exists);
    // A volume that cannot be opened without creating it.
    EXPECT_THROW(entry->openVolumeIfNeeded(false), IException);
}

TEST(FileRegistryEntries, OrderRemovalAndGathering) {
    FileRegistry files;
    // The second argument is the index position and the third the volume, so "a" has entries at 8
    // and 42 in volume 0.
    files.AddUniqueEntry(FileRegistry::Entry(FileVer("a", 1, 4), 8, 0, 0));
    files.AddUniqueEntry(FileRegistry::Entry(FileVer("b", 1, 4), 25, 1, 0));
    files.AddUniqueEntry(FileRegistry::Entry(FileVer("a", 1, 6), 42, 0, 12));
    ASSERT_EQ(files.find("a")->size(), 2u);
    EXPECT_EQ(files.current("a")->indexPosition, 42u) << "the last added is current";
    std::map<uint32_t, const FileRegistry::Entry*> inVolume;
    files.GatherEntriesByVolume(0, inVolume);
    EXPECT_EQ(inVolume.size(), 2u);
    // The map is keyed by index position, so its first key is the lowest one.
    EXPECT_EQ(inVolume.begin()->first, 8u);
    std::map<uint32_t, FileRegistry::Entry*> all;
    files.GatherAllEntries(all);
    EXPECT_EQ(all.size(), 3u);

    // The version differs from the stored one, yet the entry goes: name and index position are
    // enough to match. Position 8 then becomes current again.
    files.RemoveEntry(FileRegistry::Entry(FileVer("a", 0, 0), 42, 0, 0));
    EXPECT_EQ(files.current("a")->indexPosition, 8u);
    files.RemoveEntry(FileRegistry::Entry(FileVer("a", 0, 0), 8, 0, 0));
    EXPECT_EQ(files.find("a"), nullptr) << "the name goes with its last entry";
    EXPECT_NE(files.find("b"), nullptr);
}

} // namespace volumeregistriestest
