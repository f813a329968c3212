// A course of the tests built into a temporary folder by the image and scene steps, with the store holding
// beforehand what the sound and script steps would have put there: the sounds made by speech_files.py (sox
// and opusenc) and two script classes.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseStore.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace coursebuildfixture {

// "speech" with every file (1.2 s), "tone" as a plain sound in the own container only (0.5 s); made once per
// test program.
class SoundFiles {
public:
    SoundFiles() {
        const std::string script = testsupport::dataPath("AppFramework/Framework/speech_files.py");
        testsupport::runProgram({"/usr/bin/python3", script, m_dir.path(), "speech", "1.2"});
        testsupport::runProgram({"/usr/bin/python3", script, m_dir.path(), "tone", "0.5"});
    }
    std::string bytes(const std::string& file) const { return testsupport::readFile(m_dir / file); }

    static const SoundFiles& get() {
        static const SoundFiles* files = new SoundFiles;
        return *files;
    }

private:
    testsupport::ScopedTempDir m_dir;
};

inline ByteString bytesOf(const std::string& s) {
    return ByteString(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

class Course {
public:
    explicit Course(const std::filesystem::path& source) {
        ctx.source = source;
        ctx.output = m_dir / "out";
        std::filesystem::create_directories(ctx.store());
        coursebuild::CourseStore store(ctx.store());
        std::string why;
        for (const char* file : {"speech.ops", "speech.pcm", "speech.tms", "speech.pho", "tone.pcm"})
            EXPECT_TRUE(
                store.write(std::string("media\\") + file, 1, bytesOf(SoundFiles::get().bytes(file)), why))
                << why;
        EXPECT_TRUE(store.write("classes\\Test.Lesson.qxcls", 3, bytesOf("class"), why)) << why;
        EXPECT_TRUE(store.write("classes\\Test.Helper.qxcls", 2, bytesOf("class"), why)) << why;
    }
    bool build() { return coursebuild::buildImages(ctx) && coursebuild::buildScenes(ctx); }
    std::string errors() const {
        std::string all;
        for (const std::string& e : ctx.errors)
            all += e + "\n";
        return all;
    }

    coursebuild::BuildContext ctx;

private:
    testsupport::ScopedTempDir m_dir;
};

} // namespace coursebuildfixture
