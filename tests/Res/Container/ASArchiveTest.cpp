/*
 * Checks copying asset files from one store into a container on disk, and the two-container cache
 * that replaces its archive once the archive's data file is old enough. The copy tests put files
 * in a memory store, run preLoad on a group of wanted files, then read both the target and the
 * names still wanted. The cache tests reopen one path in the same temporary folder and age the
 * archive with touch between openings, because rotation is decided while the store is constructed.
 * Inner blocks end a store's life, so that its containers are closed before the next step reads or
 * ages their files.
 */
#include <gtest/gtest.h>

#include "Res/Container/ASArchive.h"
#include "Res/Container/ASAutoArchive.h"
#include "Res/Container/ContainerTestSupport.h"
#include "Res/ResTestSupport.h"
#include "Res/Stores/AssetGroup.h"
#include "Res/Stores/AssetStoreChain.h"
#include "Res/Stores/CompressedAssetCheck.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Files/IFile.h"
#include "Utils/Values/IException.h"

namespace asarchivetest {

using namespace restest;
using testsupport::ScopedTempDir;

// The registry is a local that carries the entries into the group. In an entry, revision 0 asks
// for whatever revision a store has.
CountedPointer<AssetGroup> groupOf(std::initializer_list<FileVer> files) {
    FileVerRegistry registry;
    for (const FileVer& f : files)
        registry.addOrUpdateEntry(f);
    CountedPointer<AssetGroup> group(new AssetGroup("g"));
    group->Add(registry);
    return group;
}

// Lists what preLoad left unsatisfied, since files it has dealt with drop out of wanted().
std::vector<std::string> names(AssetGroup& group) {
    std::vector<std::string> out;
    for (const FileVer& f : group.wanted())
        out.push_back(f.name);
    return out;
}

// Fails each file it is asked about, so a compressed file that still gets copied proves that the
// check was not consulted.
class RejectingCheck : public CompressedAssetCheck {
public:
    void check(AssetFileHandle&) override { throw IException(IException::kGeneral, "damaged"); }
};

// A source that hands out a handle claiming more bytes than it can read.
class ShortHandle : public MemHandle {
public:
    using MemHandle::MemHandle;
    // For the 8-byte file "short", a request for 8 bytes delivers 4, while a request for 4
    // delivers 4, so the shortfall shows up in the copy and not when the signature is looked at.
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override {
        return MemHandle::read(data, len > 4 ? len / 2 : len, offset); // the signature reads whole
    }
};

TEST(ASArchive, CopiesWhatTheSourceHolds) {
    ScopedTempDir dir;
    CountedPointer<MemLocalStore> source(new MemLocalStore);
    source->add("a/one", 3, 5, "SCEN1");
    source->add("a/two", 4, 6, "DATA22");
    CountedPointer<ASContainer> target = openStore(dir / "target");
    CountedPointer<ASArchive> archive(new ASArchive(*source, *target));
    EXPECT_EQ(archive->runtimeVersion(), 0xFFFFFFFFu);
    EXPECT_FALSE(archive->allowRuntimeVersionChanges());
    EXPECT_FALSE(archive->isLocalStore());
    // The source does hold a/one, yet open gives nothing: files leave the archive through preLoad,
    // into the target.
    EXPECT_FALSE(archive->open(FileVer("a/one", 0, 0), false));
    FileVer ver("a/two", 0, 0);
    EXPECT_TRUE(archive->dir(ver));
    EXPECT_EQ(ver.revision, 4u);
    AssetStoreChain chain;
    EXPECT_FALSE(archive->publishFile(chain, QX::FileInfo()));

    // a/one is asked for as revision 0 and is copied as the source's revision 3; a/two names the
    // exact revision 4; "missing" is unknown to the source and so stays wanted.
    CountedPointer<AssetGroup> group = groupOf({{"a/one", 0, 0}, {"missing", 1, 1}, {"a/two", 4, 6}});
    archive->preLoad(chain, *group);
    EXPECT_EQ(names(*group), std::vector<std::string>{"missing"});
    EXPECT_EQ(get(*target, "a/one", 3), "SCEN1");
    EXPECT_EQ(get(*target, "a/two", 4), "DATA22");
}

TEST(ASArchive, ValidationAndShortReads) {
    ScopedTempDir dir;
    CapturedLog log;
    RejectingCheck check;
    // Installs a pointer to a local object, so it has to be uninstalled before the test returns. A
    // failing ASSERT in between would leave early and let the pointer dangle.
    CompressedAssetCheck::install(&check);
    CountedPointer<MemLocalStore> source(new MemLocalStore);
    source->add("packed", 1, 6, "CMP2zz");
    source->add("unknown", 1, 6, "abcdef");
    source->m_files["short"] = CountedPointer<MemHandle>(new ShortHandle("short", 2, 8, "SCENscen"));
    CountedPointer<ASContainer> target = openStore(dir / "target");
    CountedPointer<ASArchive> archive(new ASArchive(*source, *target));
    AssetStoreChain chain;

    CountedPointer<AssetGroup> checked = groupOf({{"packed", 1, 6}, {"unknown", 1, 6}, {"short", 2, 8}});
    checked->validate(true);
    archive->preLoad(chain, *checked);
    // "short" has left the wanted list although its copy broke off: the target keeps a pending
    // record of it, which open returns when partial files are accepted.
    EXPECT_EQ(names(*checked), (std::vector<std::string>{"packed", "unknown"}));
    EXPECT_TRUE(log.contains("Download: From (ASArchive::preLoad): Skipping corrupt file: packed version 1"));
    EXPECT_TRUE(
        log.contains("Download: From (ASArchive::preLoad): Skipping corrupt (short) file: short version 2"));
    EXPECT_EQ(get(*target, "short"), "<none>");
    EXPECT_TRUE(target->open(FileVer("short", 2, 0), true)) << "left unfinished in the target";

    // Without validation the compressed file is copied unchanged.
    CountedPointer<AssetGroup> plain = groupOf({{"packed", 1, 6}});
    archive->preLoad(chain, *plain);
    EXPECT_TRUE(plain->wanted().empty());
    EXPECT_EQ(get(*target, "packed"), "CMP2zz");
    CompressedAssetCheck::install(nullptr);
}

TEST(ASAutoArchive, RotatesByAgeAndRefillsFromTheArchive) {
    ScopedTempDir dir;
    // 183 days in seconds; the ages set below, 200 and 184 days, both lie beyond it.
    const int64_t period = 183 * 86400;
    {
        CountedPointer<ASAutoArchive> store(new ASAutoArchive(dir / "cache", period));
        EXPECT_TRUE(store->isWriteable());
        CountedPointer<ASContainer> direct;
        AssetStoreChain chain;
        EXPECT_TRUE(store->publishFile(
            chain, QX::FileInfo(FileVer("x/used", 1, 4), 0, ByteString{'S', 'C', 'E', 'N'})));
        CountedPointer<AssetFileHandle> h = store->create(FileVer("x/unused", 1, 3));
        ASSERT_TRUE(h);
        // Three bytes of three complete the file, so it counts as finished like the published one.
        h->Save(reinterpret_cast<const unsigned char*>("old"), 3);
        std::vector<QXString<char>> found;
        EXPECT_TRUE(store->files("x", found));
        EXPECT_EQ(found.size(), 2u);
        EXPECT_TRUE(store->files("nowhere", found)) << "true even for a folder the container lacks";
    }
    // A first construction without an archive moved the (then empty) current file into the archive; the
    // archive is now fresh, so nothing rotates.
    ASSERT_TRUE(IFile::exists(dir / "cache_archive.qxc"));
    {
        // The path with its extension names the same store as the one without.
        CountedPointer<ASAutoArchive> store(new ASAutoArchive(dir / "cache.qxc", period));
        EXPECT_TRUE(store->open(FileVer("x/used", 0, 0), false));
    }
    // 200 days old: the current container becomes the archive, with its index.
    testsupport::runProgram({"touch", "-d", "200 days ago", dir / "cache_archive.qxc"});
    {
        CountedPointer<ASAutoArchive> store(new ASAutoArchive(dir / "cache", period));
        EXPECT_FALSE(store->open(FileVer("x/used", 0, 0), false)) << "the current container starts empty";
        CountedPointer<AssetGroup> group = groupOf({{"x/used", 1, 4}, {"x/absent", 1, 1}});
        AssetStoreChain chain;
        // x/used is copied from the archive into the current container and drops off the list;
        // x/absent is in neither container.
        store->preLoad(chain, *group);
        EXPECT_EQ(names(*group), std::vector<std::string>{"x/absent"});
        CountedPointer<AssetFileHandle> h = store->open(FileVer("x/used", 1, 0), false);
        ASSERT_TRUE(h) << "copied from the archive and served from the current container";
        // Removal reaches the current container and not the archive, whose copy is read further
        // down.
        EXPECT_TRUE(store->remove(FileVer("x/used", 1, 0)));
    }
    CountedPointer<ASContainer> archive = openStore(dir / "cache_archive");
    EXPECT_EQ(get(*archive, "x/unused"), "old");
    EXPECT_EQ(get(*archive, "x/used"), "SCEN");
    // The container opened directly must be closed before touch sets the age and before the next
    // rotation replaces its file.
    archive = nullptr;
    // Rotating again (the archive is old): "x/unused" was not used during the period and is dropped.
    testsupport::runProgram({"touch", "-d", "184 days ago", dir / "cache_archive.qxc"});
    { CountedPointer<ASAutoArchive> store(new ASAutoArchive(dir / "cache", period)); }
    archive = openStore(dir / "cache_archive");
    EXPECT_EQ(get(*archive, "x/unused"), "<none>");
    EXPECT_EQ(get(*archive, "x/used"), "<none>") << "removed from the current container before the rotation";
}

TEST(ASAutoArchive, ARotationTakesTheIndexAlong) {
    ScopedTempDir dir;
    const int64_t period = 10 * 86400;
    {
        CountedPointer<ASAutoArchive> store(new ASAutoArchive(dir / "cache", period));
        AssetStoreChain chain;
        store->publishFile(chain, QX::FileInfo(FileVer("f", 1, 4), 0, ByteString{'D', 'A', 'T', 'A'}));
    } // both containers write their index files
    ASSERT_TRUE(IFile::exists(dir / "cache.qxi"));
    ASSERT_TRUE(IFile::exists(dir / "cache_archive.qxi"));
    // The age is taken from the .qxc data file, so touching that one is enough; 11 days exceed the
    // period of 10.
    testsupport::runProgram({"touch", "-d", "11 days ago", dir / "cache_archive.qxc"});
    // Capturing starts after the first store has closed, so the count covers the rotating
    // construction alone. If the .qxi were left behind, the archive would need a rebuild too and
    // the count would be 2.
    CapturedLog log;
    { CountedPointer<ASAutoArchive> store(new ASAutoArchive(dir / "cache", period)); }
    EXPECT_TRUE(log.linesWith("Building Index").size() == 1u) << "only the new, empty current container";
    CountedPointer<ASContainer> archive = openStore(dir / "cache_archive");
    EXPECT_EQ(get(*archive, "f"), "DATA");
}

} // namespace asarchivetest
