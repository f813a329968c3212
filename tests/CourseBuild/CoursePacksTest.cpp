// The packs step: the built store's scenes, asset bags and script classes become packs and a gzip manifest
// that Python's gzip, hashlib and struct read as the format says (every MD5 right, every asset inside its
// pack, a scene's pack depending on the bag it refers to), and that the program's own pack manager loads
// from the folder as from its cache: the scenes, their media and the classes read back byte for byte. The
// same sources give the same bytes; a store file that cannot go into a pack fails the step with its name.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseFixture.h"
#include "Net/Transport/NetApp.h"
#include "Res/Packs/PackCacheManager.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace coursepackstest {

namespace fs = std::filesystem;
using coursefixture::readBytes;

// The fixture course built by the sounds and packs steps, with the scenes, bag and classes in between.
void buildFixture(coursebuild::BuildContext& ctx, const fs::path& source, const fs::path& output) {
    // Both folders are set before store() is asked for, since it takes no argument and can answer
    // just from the context.
    ctx.source = source;
    ctx.output = output;
    fs::create_directories(ctx.store());
    ctx.courseIni = std::make_unique<ConfigFile>(QXString<char>((output / "course.ini").c_str()), true);
    // The order counts: the packs step packs what it finds in the store, so the sounds, scenes,
    // bag and classes must all be there first. These assertions are fatal for this helper alone. A
    // failure during SetUp keeps the test body from running, but a test that calls the helper
    // itself goes on after it.
    ASSERT_TRUE(coursebuild::buildSounds(ctx)) << testing::PrintToString(ctx.errors);
    coursefixture::writeGraphsAndClasses(ctx.store());
    ASSERT_TRUE(coursebuild::buildPacks(ctx)) << testing::PrintToString(ctx.errors);
    // The packs step leaves its keys in the open course.ini object; the commit puts them on disk,
    // where PythonReadsTheManifestAndEveryPack opens the file anew and
    // TheSameSourcesGiveTheSameBytes compares it.
    ASSERT_TRUE(ctx.courseIni->commit());
}

// Each test gets its own sources and a complete build in its own temporary folder, so a test may
// add files to the store or pack it again without touching the others. The context is declared
// after the folder and so is destroyed before it.
class CoursePacks : public testing::Test {
protected:
    void SetUp() override {
        coursefixture::writeSources(m_dir / "source");
        buildFixture(m_ctx, m_dir / "source", m_dir / "built");
    }
    // The bytes of a store file are what the tests expect to get back out of a pack, so no
    // expected content or size is written down twice. The path uses "/" and the store's own
    // spelling, unlike the asset names inside the packs.
    std::string stored(const std::string& relative) { return readBytes(m_ctx.store() / relative); }
    fs::path context() { return m_ctx.packs() / coursebuild::kPackContext; }

    testsupport::ScopedTempDir m_dir;
    coursebuild::BuildContext m_ctx;
};

TEST_F(CoursePacks, PythonReadsTheManifestAndEveryPack) {
    // The manifest's file name contains its MD5, so this small file is the way to find it. A wrong
    // length stops the test here, before a path is made of it.
    const std::string md5 = readBytes(context() / "global.manifest.md5");
    ASSERT_EQ(md5.size(), 32u);
    // With -t, gzip unpacks the whole manifest and checks it against the checksum and length in
    // its trailer, without writing a file.
    testsupport::runProgram({"gzip", "-t", (context() / ("global." + md5 + ".manifest")).string()});
    ConfigFile ini(QXString<char>((m_ctx.output / "course.ini").c_str()), false);
    // The empty default makes a missing key differ from the 32 characters of the MD5, so an absent
    // entry fails as a wrong one does.
    EXPECT_EQ(std::string(ini.findValue("Packs", "GlobalManifest", IVariant(""), false).toString()), md5);
    EXPECT_EQ(std::string(ini.findValue("Packs", "Context", IVariant(""), false).toString()), "1");

    // Sizes come from the store files, so a change of the fixture's contents needs no new numbers
    // here; its names, order and dependencies are what the listing fixes.
    const auto size = [&](const std::string& relative) { return std::to_string(stored(relative).size()); };
    // Pack names keep their case, while scene and bag files inside are flattened:
    // QX/Quiz/Counting.irt becomes scenegraphs\quiz_counting.irt. Classes are grouped by package,
    // so Quiz.Hello and Quiz.Helper$1 share one pack. tone.pho is listed in both the scene
    // Quiz.Hello and the bag Quiz.Shared, since a file may go into more than one pack;
    // Quiz.Counting lists no media and names the bag it needs.
    const std::string expected = "class Games\n"
                                 "  classes\\Games.Dice.qxcls " +
                                 size("classes/Games.Dice.qxcls") +
                                 "\n"
                                 "class Quiz\n"
                                 "  classes\\Quiz.Hello.qxcls " +
                                 size("classes/Quiz.Hello.qxcls") +
                                 "\n"
                                 "  classes\\Quiz.Helper$1.qxcls " +
                                 size("classes/Quiz.Helper$1.qxcls") +
                                 "\n"
                                 "scene Quiz.Counting needs Quiz.Shared\n"
                                 "  scenegraphs\\quiz_counting.irt " +
                                 size("QX/Quiz/Counting.irt") +
                                 "\n"
                                 "scene Quiz.Hello\n"
                                 "  media\\tone.pcm " +
                                 size("media/tone.pcm") +
                                 "\n"
                                 "  media\\tone.pho " +
                                 size("media/tone.pho") +
                                 "\n"
                                 "  media\\tone.tms " +
                                 size("media/tone.tms") +
                                 "\n"
                                 "  scenegraphs\\quiz_hello.irt " +
                                 size("QX/Quiz/Hello.irt") +
                                 "\n"
                                 "bag Quiz.Shared\n"
                                 "  media\\tone.pho " +
                                 size("media/tone.pho") +
                                 "\n"
                                 "  scenegraphs\\quiz_shared.iab " +
                                 size("QX/Quiz/Shared.iab") + "\n";
    // The whole listing is compared as one text, so an extra pack, a missing asset or another
    // order fails as well as a wrong size.
    EXPECT_EQ(
        testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("CourseBuild/pack_listing.py"),
                                 m_ctx.packs().string(), coursebuild::kPackContext}),
        expected);
}

TEST_F(CoursePacks, ThePackManagerReadsThemAsItsCache) {
    // The NetApp switches are static and shared by every test of the process, so they are changed
    // for this scope alone.
    testsupport::ScopedValue<bool> offline(NetApp::sm_fetchLatestManifest, false);
    PackCacheManager manager(m_ctx.packs().c_str(), 1, 4);
    // The context is chosen before the manifest is loaded, because the manifest lies in that
    // context's folder.
    manager.ResetContext(coursebuild::kPackContext, {}, nullptr);
    ASSERT_TRUE(manager.LoadGlobalManifest());

    // The name the program asks the packs for a scene by.
    testsupport::ScopedValue packs(NetApp::sm_usePackFiles, true);
    struct Case {
        const char* scene;
        size_t packs;
        std::map<std::string, std::string> assets; // asset name -> store file
    };
    // Hello carries its media in its own pack and needs 1 pack; Counting needs 2, its own and that
    // of the bag Quiz.Shared. The spelling MEDIA\Tone.TMS checks that an asset is found whatever
    // the case of its name.
    const std::vector<Case> cases{
        {"Hello",
         1,
         {{std::string(ISceneGraph::FileNameOf("Quiz", "Hello", false)), "QX/Quiz/Hello.irt"},
          {"media\\tone.pcm", "media/tone.pcm"},
          {"MEDIA\\Tone.TMS", "media/tone.tms"},
          {"media\\tone.pho", "media/tone.pho"}}},
        {"Counting",
         2,
         {{std::string(ISceneGraph::FileNameOf("Quiz", "Counting", false)), "QX/Quiz/Counting.irt"},
          {std::string(ISceneGraph::FileNameOf("Quiz", "Shared", true)), "QX/Quiz/Shared.iab"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        PackReferenceMap references;
        // The map is new for each scene, so its size counts that scene's packs alone. The flag is
        // false for a scene and true for an asset bag, as in FileNameOf.
        ASSERT_TRUE(manager.FindReferencedPacks("Quiz", c.scene, "", false, references));
        EXPECT_EQ(references.size(), c.packs);
        std::vector<PackReference> queued;
        // This step comes between finding the packs and reading from them. A pack missing from the
        // folder would land in the queue, so an empty queue shows that the names and places of the
        // built files are those the manager looks for.
        ASSERT_TRUE(manager.QueuePackDownloads(0, references, queued));
        EXPECT_TRUE(queued.empty()) << "every pack is in the folder already";
        for (const auto& [asset, file] : c.assets) {
            std::vector<unsigned char> bytes;
            ASSERT_TRUE(manager.ReadAssetBytes(asset.c_str(), bytes)) << asset;
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), stored(file)) << asset;
        }
    }

    for (const char* package : {"Quiz", "Games"}) {
        PackReference reference;
        // Starting from true proves that the call itself sets the flag: the scenes read above have
        // not brought in the class packs, which are registered just below.
        bool loaded = true;
        ASSERT_TRUE(manager.FindClassPackReference(package, reference, loaded)) << package;
        EXPECT_FALSE(loaded);
        ASSERT_TRUE(manager.RegisterPacksFromDisk({{reference.name, reference}})) << package;
    }
    for (const char* name : {"Quiz.Hello", "Quiz.Helper$1", "Games.Dice"}) {
        std::vector<unsigned char> bytes;
        // Inside a pack a class is named with a backslash, as classes\Quiz.Hello.qxcls, while the
        // store file compared with it is classes/Quiz.Hello.qxcls.
        ASSERT_TRUE(manager.ReadAssetBytes((std::string("classes\\") + name + ".qxcls").c_str(), bytes))
            << name;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), stored(std::string("classes/") + name + ".qxcls"));
    }
}

TEST_F(CoursePacks, TheSameSourcesGiveTheSameBytes) {
    coursebuild::BuildContext again;
    // The second build goes to another folder, so an output path that found its way into a built
    // file would show up as a difference.
    buildFixture(again, m_dir / "source", m_dir / "again");
    std::vector<std::string> first, second;
    for (const auto& entry : fs::recursive_directory_iterator(m_ctx.output))
        if (entry.is_regular_file())
            first.push_back(fs::relative(entry.path(), m_ctx.output).string());
    for (const auto& entry : fs::recursive_directory_iterator(again.output))
        if (entry.is_regular_file())
            second.push_back(fs::relative(entry.path(), again.output).string());
    // A directory iterator promises no order, so both lists are sorted before they are compared.
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    // Equal lists are required before the contents are compared, as the loop below opens every
    // name in both folders.
    ASSERT_EQ(first, second);
    // Two empty folders would also be equal; this makes sure that there was something to compare.
    EXPECT_GT(first.size(), 10u);
    for (const std::string& file : first)
        EXPECT_EQ(readBytes(m_ctx.output / file), readBytes(again.output / file)) << file;
}

TEST_F(CoursePacks, StoreFilesThatCannotBePackedFailTheStep) {
    struct Case {
        std::string file;
        std::string bytes;
        std::string says;
    };
    // Each file breaks a different rule: a scene that cannot be read in spite of how it begins, an
    // extension that is neither of the two allowed under QX, and a class name without a package
    // before a dot, which leaves no pack to put it in.
    const std::vector<Case> cases{
        {"QX/Quiz/Broken.irt", "SCEN but nothing a scene reader takes",
         "Broken.irt: not a file the program reads"},
        {"QX/Quiz/Notes.txt", "notes", "Notes.txt: neither a scene (.irt) nor an asset bag (.iab)"},
        {"classes/Loose.qxcls", "class bytes", "Loose.qxcls: a class outside any package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        coursefixture::writeText(m_ctx.store() / c.file, c.bytes);
        // Errors gather in the context, so they are cleared for each case, and the faulty file is
        // removed at the end of the round. Otherwise the next case would find more than the one
        // error it asks for.
        m_ctx.errors.clear();
        EXPECT_FALSE(coursebuild::buildPacks(m_ctx));
        ASSERT_EQ(m_ctx.errors.size(), 1u) << testing::PrintToString(m_ctx.errors);
        EXPECT_NE(m_ctx.errors[0].find(c.says), std::string::npos) << m_ctx.errors[0];
        fs::remove(m_ctx.store() / c.file);
    }
}

// The program's own store packed beside the course's: its bag and classes go into packs the pack manager
// reads, and where both stores hold a scene or a class of one name the course's goes in (the program's copies
// here are no scene or class at all, and would fail the step).
TEST_F(CoursePacks, TheProgramsStoreIsPackedBesideTheCoursesAndTheCoursesFilesWin) {
    const fs::path program = m_dir / "program";
    // The bag is a copy of the course's, so it can be read as a bag; under the package Common it
    // clashes with nothing in the course's store.
    coursefixture::writeText(program / "QX/Common/Shared.iab", stored("QX/Quiz/Shared.iab"));
    coursefixture::writeText(program / "classes/Common.Tool.qxcls", "the program's class");
    coursefixture::writeText(program / "QX/Quiz/Hello.irt", "not the course's scene");
    coursefixture::writeText(program / "classes/Quiz.Hello.qxcls", "not the course's class");
    m_ctx.programStore = program;
    m_ctx.errors.clear();
    // SetUp has already packed the course alone. The step runs again over the same output, now
    // with the second store set, and the manager below is made afterwards so that it loads the new
    // manifest.
    ASSERT_TRUE(coursebuild::buildPacks(m_ctx)) << testing::PrintToString(m_ctx.errors);

    testsupport::ScopedValue<bool> offline(NetApp::sm_fetchLatestManifest, false);
    testsupport::ScopedValue packs(NetApp::sm_usePackFiles, true);
    PackCacheManager manager(m_ctx.packs().c_str(), 1, 4);
    manager.ResetContext(coursebuild::kPackContext, {}, nullptr);
    ASSERT_TRUE(manager.LoadGlobalManifest());
    // One map gathers the packs of the bag, the scene and both class packages. It is keyed by pack
    // name, so a pack found twice is held once, and all of them are registered together before the
    // first read.
    PackReferenceMap references;
    ASSERT_TRUE(manager.FindReferencedPacks("Common", "Shared", "", true, references));
    ASSERT_TRUE(manager.FindReferencedPacks("Quiz", "Hello", "", false, references));
    for (const char* package : {"Common", "Quiz"}) {
        PackReference reference;
        bool loaded = true;
        ASSERT_TRUE(manager.FindClassPackReference(package, reference, loaded)) << package;
        references[reference.name] = reference;
    }
    ASSERT_TRUE(manager.RegisterPacksFromDisk(references));
    // The first two assets exist in the program's store alone and must be added; the last two
    // exist in both stores and must hold the course's bytes.
    const std::map<std::string, std::string> expected{
        {std::string(ISceneGraph::FileNameOf("Common", "Shared", true)), stored("QX/Quiz/Shared.iab")},
        {"classes\\Common.Tool.qxcls", "the program's class"},
        {std::string(ISceneGraph::FileNameOf("Quiz", "Hello", false)), stored("QX/Quiz/Hello.irt")},
        {"classes\\Quiz.Hello.qxcls", stored("classes/Quiz.Hello.qxcls")},
    };
    for (const auto& [asset, bytes] : expected) {
        std::vector<unsigned char> read;
        ASSERT_TRUE(manager.ReadAssetBytes(asset.c_str(), read)) << asset;
        // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message, which
        // names the asset instead.
        EXPECT_TRUE(std::string(read.begin(), read.end()) == bytes) << asset;
    }
}

} // namespace coursepackstest
