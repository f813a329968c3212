// The builder's update step over small courses of the test: the manifest [Update] Manifest names, its
// signature and the files present in update/ go into the store at the manifest's and their entries' versions,
// and the built course.ini names the manifest and its version; a course without update/ publishes nothing;
// the faults of the sources are refused with their file.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Stores/AssetFileHandle.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace courseupdatebuildtest {

namespace fs = std::filesystem;

// Version 3 of a program: notes new in version 3, a library of version 2 (published), a tool of version 1
// (listed, not published), and the manifest's own entry.
constexpr const char* kManifest = "[Header]\nformat = 2\nversion = 3\n\n"
                                  "[notes]\nname = notes.txt\nversion = 3\ntype = FILE\nlocation = DATA\n\n"
                                  "[lib]\nname = lib.so\nversion = 2\ntype = FILE\nlocation = APP\n\n"
                                  "[tool]\nname = tool\nversion = 1\ntype = EXE\nlocation = APP\n\n"
                                  "[man]\nname = prog.man\nversion = 3\ntype = MAN\nlocation = RESOURCE\n";

class CourseUpdateBuildTest : public testing::Test {
protected:
    void write(const std::string& relative, const std::string& bytes) {
        const fs::path file = m_dir / ("src/" + relative);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The published update of the fixture: course.ini naming prog.man, the manifest, its signature, notes
    // and the library.
    void writeUpdate() {
        write("course.ini", "[Course]\nName = Tiny\nDomain = tiny\n\n[Update]\nManifest = prog.man\n");
        write("update/prog.man", kManifest);
        write("update/prog.man.sig", "signature bytes");
        write("update/notes.txt", "notes of version 3\n");
        write("update/lib.so", "library of version 2");
    }
    bool build() {
        fs::create_directories(m_dir / "out/store");
        m_ctx = std::make_unique<coursebuild::BuildContext>();
        m_ctx->source = m_dir / "src";
        m_ctx->output = m_dir / "out";
        m_ctx->courseIni =
            std::make_unique<ConfigFile>(QXString<char>((m_dir / "out/course.ini").c_str()), true);
        return coursebuild::buildUpdate(*m_ctx);
    }
    std::string built(const char* key) {
        return m_ctx->courseIni->findValue("Update", key, IVariant("<none>"), false).toString().c_str();
    }
    // The stored bytes of `name` at its revision, and the revision.
    std::string stored(const std::string& name, uint32_t& revision) {
        ASFileSystem store(QXString<char>((m_dir / "out/store").c_str()), 16);
        FileVer ver(QXString<char>(name.c_str()), 0, 0);
        revision = store.dir(ver) ? ver.revision : 0;
        CountedPointer<AssetFileHandle> handle = store.open(ver, false);
        if (!handle)
            return "<none>";
        std::string bytes(handle->size(), '\0');
        handle->CheckedFileSeekRead(reinterpret_cast<unsigned char*>(bytes.data()), int32_t(bytes.size()), 0,
                                    "test");
        return bytes;
    }
    std::string errors() const {
        std::string all;
        for (const std::string& e : m_ctx->errors)
            all += e + "\n";
        return all;
    }

    testsupport::ScopedTempDir m_dir;
    std::unique_ptr<coursebuild::BuildContext> m_ctx;
};

TEST_F(CourseUpdateBuildTest, TheUpdateIsStoredAtItsVersionsAndNamedInCourseIni) {
    writeUpdate();
    ASSERT_TRUE(build()) << errors();
    struct Case {
        const char* name;
        const char* bytes;
        uint32_t revision;
    };
    for (const Case& c : {Case{"prog.man", kManifest, 3}, Case{"prog.man.sig", "signature bytes", 3},
                          Case{"notes.txt", "notes of version 3\n", 3},
                          Case{"lib.so", "library of version 2", 2}, Case{"tool", "<none>", 0}}) {
        uint32_t revision = 99;
        EXPECT_EQ(stored(c.name, revision), c.bytes) << c.name;
        EXPECT_EQ(revision, c.revision) << c.name;
    }
    EXPECT_EQ(built("Manifest"), "prog.man");
    EXPECT_EQ(built("Version"), "3");
}

// A file that carries its own revision is published when the revision is its entry's version.
TEST_F(CourseUpdateBuildTest, AFileCarryingItsEntrysVersionIsStoredAtIt) {
    writeUpdate();
    const std::string scene("SCEN\x00\x09\x00\x44\x00\x00\x00\x02 and the scene", 26);
    write("update/lib.so", scene);
    ASSERT_TRUE(build()) << errors();
    uint32_t revision = 0;
    EXPECT_EQ(stored("lib.so", revision), scene);
    EXPECT_EQ(revision, 2u);
}

TEST_F(CourseUpdateBuildTest, ACourseWithoutAnUpdatePublishesNone) {
    write("course.ini", "[Course]\nName = Tiny\nDomain = tiny\n");
    ASSERT_TRUE(build()) << errors();
    EXPECT_EQ(built("Manifest"), "<none>");
}

TEST_F(CourseUpdateBuildTest, FaultsOfTheSourcesAreRefusedWithTheirFile) {
    struct Case {
        const char* what;
        const char* file;     // written over the fixture ("" : none)
        const char* bytes;    // its content; nullptr removes it
        const char* expected; // in the errors
    };
    for (const Case& c :
         {Case{"no [Update] Manifest", "course.ini", "[Course]\nName = Tiny\n",
               "[Update] Manifest does not name"},
          Case{"no update/", "update", nullptr, "there is no update/"},
          Case{"the manifest missing", "update/prog.man", nullptr, "update/prog.man: missing"},
          Case{"a stray file", "update/extra.txt", "?", "update/extra.txt: not listed in prog.man"},
          Case{"a manifest without version", "update/prog.man",
               "[Header]\nformat = 2\n\n[a]\nname = notes.txt\nversion = 3\n", "has no version"},
          Case{"no manifest text", "update/prog.man", "just words", "is no manifest the program reads"},
          Case{"an entry leaving its folder", "update/prog.man",
               "[Header]\nformat = 2\nversion = 3\n\n[a]\nname = ../notes.txt\nversion = 3\n",
               "is no manifest the program reads"},
          Case{"an empty file", "update/lib.so", "", "0 bytes"},
          // A scene (its kind in its first four bytes) carries revision 0x01010101 in its bytes 8 to 11, not
          // its entry's version 2: the server would offer it at that revision only.
          Case{"a file carrying another revision", "update/lib.so",
               "SCEN\x01\x09\x01\x44\x01\x01\x01\x01 scene",
               "update/lib.so: carries its own revision 16843009 (its bytes 8 to 11), not its entry's "
               "version 2"}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir / "src");
        fs::remove_all(m_dir / "out");
        writeUpdate();
        if (c.bytes)
            write(c.file, c.bytes);
        else
            fs::remove_all(m_dir / ("src/" + std::string(c.file)));
        EXPECT_FALSE(build());
        EXPECT_NE(errors().find(c.expected), std::string::npos) << errors();
        EXPECT_EQ(built("Manifest"), "<none>");
    }
}

} // namespace courseupdatebuildtest
