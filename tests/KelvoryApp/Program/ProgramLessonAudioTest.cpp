// The built program plays a spoken lesson from a store of the test's own: a desk scene (the log-in scene)
// brings a lesson scene in beside itself, whose track speaks a 4-second line (words, and a damaged phoneme
// file), and the lesson's script pauses, resumes and ends the lesson mid-sentence while the desk's script
// checks, one frame after each call, whether any channel of the mixer still sounds. The line may not be cut,
// so ending the lesson hands it to a detached track first: it must stop with the lesson, and no later frame
// may read the deleted lesson (the program runs under the sanitizers). The damaged phoneme file's error
// reaches the program's log through the audio engine's report handler.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "TestSupport/GTestReport.h"
#include "TestSupport/LessonStore.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/World/World.h"

namespace programlessonaudiotest {

namespace {

using namespace testsupport::lessonstore;

// The store folder: the desk, the lesson with its line, the classes and the line's files.
void writeLessonStore(const std::string& store, const std::string& work) {
    CountedPointer<ASFileSystem> files = openStore(store);
    const std::vector<std::string> classes =
        addClasses(*files, testsupport::dataPath("KelvoryApp/lesson_audio"), work);
    ASSERT_FALSE(classes.empty());
    // The line: 4 s of sound with its words; its phoneme file damaged (no phoneme signature).
    addSpokenLine(*files, "Lessons", work, 4, [](std::string& phonemes) { phonemes.replace(0, 4, "XXXX"); });
    writeSpokenLesson(store, "Lessons", classes, 4000, IAudioTrack2::kDoNotCut);
}

} // namespace

TEST(ProgramLessonAudio, PausedResumedAndEndedMidSentenceTheMixerIsSilentWithinAFrame) {
    testsupport::ScopedTempDir dir;
    const std::string store = dir / "lessons";
    writeLessonStore(store, dir / "work");
    if (HasFatalFailure())
        return;
    testsupport::World world(dir.path());
    ASSERT_TRUE(world.ok()) << world.why();
    world.stayOffline();
    world.writeUserIni(storeConfig("Lessons.Desk", "lessons", store));
    const std::string log = dir / "orrindal.log";
    testsupport::ProgramRun& program = world.startProgram({.log = log});
    ASSERT_TRUE(program.started());

    // Until the desk is done, or the program ends on its own (a sanitizer's report ends it).
    program.waitForLog("lesson: done", 0, 180);
    const bool ended = program.ended();
    if (!ended)
        program.stop(SIGTERM);
    const std::string text = wholeFile(log);
    EXPECT_FALSE(ended) << "the program ended before the lesson was done: " << text;

    const std::vector<std::string> expected = {
        "lesson: started",       "lesson: paused, silent",     "lesson: resumed, sounding",
        "lesson: ended, silent", "lesson: afterwards, silent", "lesson: done"};
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << text;
        if (found != std::string::npos)
            at = found + line.size();
    }
    // The damaged phoneme file is reported by the audio engine and logged.
    EXPECT_NE(text.find("Invalid signature in phoneme file: Lessons\\line.pho"), std::string::npos) << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << text;
}

} // namespace programlessonaudiotest
