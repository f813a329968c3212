// The built program plays a spoken lesson from a store of the test's own: a desk scene (the log-in scene)
// brings a lesson scene in beside itself, whose track speaks a 4-second line (words, and a damaged phoneme
// file), and the lesson's script pauses, resumes and ends the lesson mid-sentence while the desk's script
// checks, one frame after each call, whether any channel of the mixer still sounds. The line may not be cut,
// so ending the lesson hands it to a detached track first: it must stop with the lesson, and no later frame
// may read the deleted lesson (the program runs under the sanitizers). The damaged phoneme file's error
// reaches the program's log through the audio engine's report handler.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/LessonStore.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/XvfbServer.h"

extern char** environ;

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
    testsupport::runProgram({"/usr/bin/python3",
                             testsupport::dataPath("AppFramework/Framework/speech_files.py"), work + "/sound",
                             "line", "4"});
    addFile(*files, "Lessons\\line.pcm", wholeFile(work + "/sound/line.pcm"));
    addFile(*files, "Lessons\\line.tms", wholeFile(work + "/sound/line.tms"));
    std::string phonemes = wholeFile(work + "/sound/line.pho");
    phonemes.replace(0, 4, "XXXX");
    addFile(*files, "Lessons\\line.pho", phonemes);

    IScene desk("Desk");
    makeScene(desk, "Lessons", classes);
    desk.SetOnUpdateTraversalDelegate("tick");
    writeScene(desk, store);

    IScene lesson("Speech");
    makeScene(lesson, "Lessons", classes);
    auto* line = new IAudioTrack2("Line");
    line->SetFile("Lessons\\line", kVersion);
    line->OrFlags(IAudioTrack2::kPcmSound | IAudioTrack2::kHasWords | IAudioTrack2::kHasPhonemes |
                  IAudioTrack2::kDoNotCut);
    line->SetLength(4000);
    lesson.GetContentGroup()->InsertChild(line, -1);
    line->RegisterWithFileBase(&lesson);
    writeScene(lesson, store);
}

size_t countIn(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

} // namespace

TEST(ProgramLessonAudio, PausedResumedAndEndedMidSentenceTheMixerIsSilentWithinAFrame) {
    testsupport::ScopedTempDir dir;
    const std::string store = dir / "lessons";
    writeLessonStore(store, dir / "work");
    if (HasFatalFailure())
        return;
    std::filesystem::create_directories(dir / "config/orrindal");
    std::ofstream(dir / "config/orrindal/preferences.ini") << "[AppConfig]\nGoOnline = false\n";
    std::ofstream(dir / "config/orrindal/QX.Ini") << "[AppConfig]\nLoginScene = Lessons.Desk\n\n"
                                                     "[Download]\nassetSearchPath = lessons samples\n\n"
                                                     "[lessons]\ntype = fs\npath = "
                                                  << store << "\n";

    testsupport::XvfbServer server;
    ASSERT_TRUE(server.ok());
    testsupport::ScopedProgramHome home{dir.path()};
    testsupport::ScopedEnv audio{"SDL_AUDIODRIVER", std::string("dummy")};
    testsupport::ScopedEnv headless{"ORRINDAL_HEADLESS", std::string("1")};
    testsupport::ScopedEnv leaks{"ASAN_OPTIONS", std::string("detect_leaks=0")};
    const std::string log = dir / "orrindal.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string program = testsupport::builtProgram("orrindal");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Until the desk is done, or the program ends on its own (a sanitizer's report ends it).
    bool ended = false;
    int status = 0;
    for (int i = 0; i < 1800 && countIn(wholeFile(log), "lesson: done") == 0; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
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
