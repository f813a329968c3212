// File references: the stored index into the file's table, the empty reference, replacements, the effective
// file and registration, actual file names, and the resource states that make a node ready.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Resources/FileReference.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace filereferencetest {

// The second number is set before the read, so the caller can see that Read leaves it alone: only
// the table index comes from storage.
FileReference readReference(FileBase& file, uint32_t index, unsigned int second = 0) {
    MemStorage out(true);
    out << index;
    MemStorage in(out.m_buffer, false);
    FileReference ref;
    ref.size = second;
    ref.Read(&file, in);
    return ref;
}

uint32_t writtenIndex(FileBase& file, const FileReference& ref, bool useReplacement) {
    MemStorage out(true);
    ref.Write(&file, out, useReplacement);
    MemStorage in(out.m_buffer, false);
    uint32_t index = 0;
    in >> index;
    return index;
}

class FileReferences : public ::testing::Test {
protected:
    // Gives Cat index 0 with revision 3 and Meow index 1 with revision 0; the tests count on this
    // order.
    FileReferences() {
        m_file.GetFileVerTable().RegisterFileVer(FileVer("Pics/Cat.png", 3, 0));
        m_file.GetFileVerTable().RegisterFileVer(FileVer("Sounds/Meow.wav", 0, 0));
    }
    // The replacement table and the sandbox lookup are shared by the whole process, so leaving
    // them set would change the results of later tests.
    ~FileReferences() override {
        FileReferenceReplacement::instance().Clear();
        FileReferenceReplacement::SetSandboxLookup(nullptr);
    }
    ISceneGraphFactory m_factory;
    FileBase m_file{"Scene"};
};

TEST_F(FileReferences, ReadAndWriteTableIndices) {
    FileReference cat = readReference(m_file, 0, 42);
    EXPECT_EQ(cat.name, "Pics/Cat.png");
    EXPECT_EQ(cat.revision, 3u);
    EXPECT_EQ(cat.size, 42u) << "the second number is not stored";
    EXPECT_EQ(readReference(m_file, 1).revision, 1u) << "revision 0 reads as 1";

    // All bits set marks the empty reference and is not looked up, while index 2, just past the
    // two entries, throws.
    const FileReference none = readReference(m_file, 0xFFFFFFFFu);
    EXPECT_TRUE(none.name.empty());
    EXPECT_EQ(none.revision, 1u);
    EXPECT_THROW(readReference(m_file, 2), IException) << "an index the table lacks";
    EXPECT_THROW(readReference(m_file, 0x7FFFFFFFu), IException);

    EXPECT_EQ(writtenIndex(m_file, cat, false), 0u);
    FileReference catUpper(FileVer("PICS/cat.PNG", 3, 9));
    EXPECT_EQ(writtenIndex(m_file, catUpper, false), 0u) << "names compare without regard to case";
    // A file the table lacks, and the empty reference, are written as the undefined dependency's entry.
    const uint32_t undefined = writtenIndex(m_file, none, false);
    // The first write of a missing file adds the entry at index 2, after Cat and Meow. The second
    // reuses it, so the table stays at three entries.
    EXPECT_EQ(undefined, 2u);
    EXPECT_TRUE(m_file.GetFileVerTable().GetFileVer(undefined)->name.empty());
    EXPECT_EQ(writtenIndex(m_file, FileReference(FileVer("Other", 1, 0)), false), undefined);
    EXPECT_EQ(m_file.GetFileVerTable().size(), 3u);
}

TEST_F(FileReferences, ReplacementsAndRegistration) {
    FileReferenceReplacement& table = FileReferenceReplacement::instance();
    FileReference cat(FileVer("Pics/Cat.png", 3, 7));
    QXString<char> name;
    EXPECT_FALSE(table.findReplacement(cat, name));
    EXPECT_EQ(writtenIndex(m_file, cat, true), 0u) << "no replacement: the reference itself";

    FileVerRegistry source, target;
    source.addOrUpdateEntry(FileVer("Pics/Cat.png", 3, 0));
    source.addOrUpdateEntry(FileVer("Pics/Dog.png", 2, 0));
    // The return value counts replaced entries, not copied ones: it is 0 although both files reach
    // the target.
    EXPECT_EQ(table.getFileVerList(source, target, true), 0u);
    FileVer entry;
    ASSERT_TRUE(target.getEntryByIndex(1, entry));
    EXPECT_EQ(entry.name, "Pics/Dog.png");

    // The lower-case name still applies to Pics/Cat.png, and the differing second numbers, 0 and
    // 7, do not matter.
    table.AddReplacement(FileVer("pics/cat.png", 3, 0), "Pics/Kitten.png");
    EXPECT_TRUE(table.findReplacement(cat, name));
    EXPECT_EQ(name, "Pics/Kitten.png");
    // The store does not know the replacement: revision 1 and the reference's second number.
    FileVer effective = cat.EffectiveFileVer(false);
    EXPECT_EQ(effective.name, "Pics/Kitten.png");
    EXPECT_EQ(effective.revision, 1u);
    EXPECT_EQ(effective.size, 7u);
    // The lookup changes the FileVer in place and returns true for found, so its revision 12 takes
    // the place of the fallback 1.
    FileReferenceReplacement::SetSandboxLookup([](FileVer& ver) {
        ver.revision = 12;
        return true;
    });
    EXPECT_EQ(cat.EffectiveFileVer(false).revision, 12u);

    FileBase other("Other");
    // True registers the effective file, Kitten, and false the reference's own, Cat, so they
    // become entries 0 and 1 here.
    cat.RegisterSharedResources(other, true);
    ASSERT_EQ(other.GetFileVerTable().size(), 1u);
    EXPECT_EQ(other.GetFileVerTable().GetFileVer(0)->name, "Pics/Kitten.png");
    cat.RegisterSharedResources(other, false);
    EXPECT_EQ(other.GetFileVerTable().GetFileVer(1)->name, "Pics/Cat.png");
    FileReference().RegisterSharedResources(other, true);
    EXPECT_EQ(other.GetFileVerTable().size(), 2u) << "an empty effective name is not registered";
    // Written with replacement, Cat is stored as Kitten's index 0 and not as its own index 1.
    EXPECT_EQ(writtenIndex(other, cat, true), 0u);

    FileVerRegistry replaced;
    // Only Cat has a replacement, so the count is 1, and the new entry takes revision 12 from the
    // lookup installed above.
    EXPECT_EQ(table.getFileVerList(source, replaced, true), 1u);
    ASSERT_TRUE(replaced.getEntryByIndex(0, entry));
    EXPECT_EQ(entry.name, "Pics/Kitten.png");
    EXPECT_EQ(entry.revision, 12u);

    // The exemption wins over the Kitten replacement, which is still in the table.
    table.AddNeverReplaced(FileVer("Pics/Cat.png", 3, 0));
    EXPECT_FALSE(table.findReplacement(cat, name));
}

// The cache folder is static, hence saved and put back at the end. A name below it has the folder
// and slash swapped for the drive root; the folder itself, with nothing after it, and a name
// shorter than the folder give an empty string.
TEST_F(FileReferences, ActualFileNames) {
    const QXString<char> savedCache = FileReference::GetCacheFolder();
    FileReference::SetCacheFolder("/home/u/.cache/orrindal");
    EXPECT_EQ(FileReference(FileVer("/home/u/.cache/orrindal/Pics/Cat.png", 1, 0)).GetActualFileName(),
              FileReference::GetDriveRoot() + "Pics/Cat.png");
    EXPECT_EQ(FileReference(FileVer("/home/u/.cache/orrindal", 1, 0)).GetActualFileName(), "");
    EXPECT_EQ(FileReference(FileVer("short", 1, 0)).GetActualFileName(), "");
    EXPECT_EQ(FileReference().GetCacheName(), "");
    FileReference::SetCacheFolder(savedCache);
}

TEST(ResourceStates, ANodeIsReadyOnceFixedUpOtherResourcesOnceTheirDependenciesAreLoaded) {
    struct Case {
        int32_t state;
        bool resourceReady;
        bool nodeReady;
    };
    // The rows put the threshold at state 4 for a plain Resource and at 3 for nodes and files, so
    // state 3 is where they part.
    const Case cases[] = {{0, false, false}, {1, false, false}, {2, false, false},
                          {3, false, true},  {4, true, true},   {6, true, true}};
    for (const Case& c : cases) {
        Resource resource;
        ISceneGNode node;
        FileBase file;
        resource.SetResourceState(c.state);
        node.SetResourceState(c.state);
        file.SetResourceState(c.state);
        const Resource& asResource = node; // the answer does not depend on how the node is reached
        EXPECT_EQ(resource.Ready(), c.resourceReady) << c.state;
        EXPECT_EQ(asResource.Ready(), c.nodeReady) << c.state;
        EXPECT_EQ(file.Ready(), c.nodeReady) << c.state;
    }
}

TEST(ResourceStates, NodesOfAFileReadAndFixedUpAreReady) {
    ISceneGraphFactory factory; // the node classes
    FileBase written("Lesson");
    auto* group = new MGroup("Page");
    written.InsertChild(group, -1);
    group->RegisterWithFileBase(&written);
    MemStorage out(true);
    written.Write(out);
    written.IOFinished();

    FileBase back;
    MemStorage in(out.m_buffer, false);
    back.Read(&back, in);
    ASSERT_EQ(back.GetChildren().size(), 1u);
    ISceneGNode* page = back.GetChildren()[0];
    // Read alone must bring the page to state 3, as no further call is made on it before the
    // checks.
    EXPECT_EQ(page->GetResourceState(), 3);
    EXPECT_TRUE(page->Ready());
    FileBase::RemoveAllFileBases();
}

} // namespace filereferencetest
