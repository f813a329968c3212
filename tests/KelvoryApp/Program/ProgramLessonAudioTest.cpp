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
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "Net/Transport/NetApp.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Files/ASFileSystem.h"
#include "TestSupport/BuildTree.h"
#include "TestSupport/GTestReport.h"
#include "TestSupport/ProgramHome.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/World/World.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace programlessonaudiotest {

namespace {

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every store file is written at the version the program's classes and sounds are asked for.
constexpr uint32_t kVersion = 1;

// A file of the store under its asset name.
void addFile(ASFileSystem& store, const std::string& assetName, const std::string& bytes) {
    CountedPointer<AssetFileHandle> file =
        store.create(FileVer(QXString<char>(assetName.c_str()), kVersion, uint32_t(bytes.size())));
    ASSERT_TRUE(file);
    ASSERT_EQ(
        file->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0),
        int32_t(bytes.size()))
        << assetName;
}

// The scene as the loose file of (project, name) under the store folder.
void writeScene(IScene& scene, const std::string& store) {
    MemStorage out(true);
    scene.Write(out);
    std::string relative = ISceneGraph::FileNameOf(*scene.GetProject(), *scene.GetName(), false).c_str();
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    const std::filesystem::path path = std::filesystem::path(store) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.m_buffer.data()), std::streamsize(out.m_buffer.size()));
}

// The script classes of tests/data/KelvoryApp/lesson_audio, compiled by javac and turned into containers by
// the converter; their dotted names.
std::vector<std::string> addClasses(ASFileSystem& store, const std::string& work) {
    const std::string sources = testsupport::dataPath("KelvoryApp/lesson_audio");
    std::vector<std::string> javac = {"javac", "--release", "8", "-nowarn", "-d", work + "/javac"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources))
        if (entry.path().extension() == ".java")
            javac.push_back(entry.path().string());
    std::filesystem::create_directories(work + "/javac");
    testsupport::runProgram(javac);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work + "/javac")) {
        if (entry.path().extension() != ".class")
            continue;
        std::string name =
            std::filesystem::relative(entry.path(), work + "/javac").replace_extension().string();
        for (char& c : name)
            if (c == '/')
                c = '.';
        const std::string container = work + "/" + name + ".qxcls";
        testsupport::runProgram({"/usr/bin/python3", testsupport::sourceDir() + "/tools/classconv.py",
                                 entry.path().string(), container});
        addFile(store, std::string(KeyAssetFile::CLASSPATH) + name + ".qxcls", readWhole(container));
        names.push_back(name);
    }
    return names;
}

// A scene of project "Lessons" with an empty content group, its script class named as the scene and every
// class of the store at kVersion.
void makeScene(IScene& scene, const std::vector<std::string>& classes) {
    scene.SetProject(UniqueString::Get("Lessons"));
    auto* contents = new MGroup("Contents");
    scene.InsertChild(contents, -1);
    scene.SetContentNode(contents);
    scene.RegisterWithFileBase(&scene);
    contents->RegisterWithFileBase(&scene);
    scene.SetDesiredStageSize(Dimensions<int>{1024, 640});
    for (const std::string& name : classes)
        scene.GetClassVersions().emplace_back(UniqueString::Get(name.c_str()), kVersion, true);
}

// The store folder: the desk, the lesson with its line, the classes and the line's files.
void writeLessonStore(const std::string& store, const std::string& work) {
    NetApp::sm_usePackFiles.store(false);
    NodeRuntimeHost::installed().GetNodeFactory(); // the node classes
    std::filesystem::create_directories(store);
    CountedPointer<ASFileSystem> files(new ASFileSystem(store.c_str(), 1000));
    const std::vector<std::string> classes = addClasses(*files, work);
    ASSERT_FALSE(classes.empty());

    // The line: 4 s of sound with its words; its phoneme file damaged (no phoneme signature).
    testsupport::runProgram({"/usr/bin/python3",
                             testsupport::dataPath("AppFramework/Framework/speech_files.py"), work + "/sound",
                             "line", "4"});
    addFile(*files, "Lessons\\line.pcm", readWhole(work + "/sound/line.pcm"));
    addFile(*files, "Lessons\\line.tms", readWhole(work + "/sound/line.tms"));
    std::string phonemes = readWhole(work + "/sound/line.pho");
    phonemes.replace(0, 4, "XXXX");
    addFile(*files, "Lessons\\line.pho", phonemes);

    IScene desk("Desk");
    makeScene(desk, classes);
    desk.SetOnUpdateTraversalDelegate("tick");
    writeScene(desk, store);

    IScene lesson("Speech");
    makeScene(lesson, classes);
    auto* line = new IAudioTrack2("Line");
    line->SetFile("Lessons\\line", kVersion);
    line->OrFlags(IAudioTrack2::kPcmSound | IAudioTrack2::kHasWords | IAudioTrack2::kHasPhonemes |
                  IAudioTrack2::kDoNotCut);
    line->SetLength(4000);
    lesson.GetContentGroup()->InsertChild(line, -1);
    line->RegisterWithFileBase(&lesson);
    writeScene(lesson, store);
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
    world.writeUserIni("[AppConfig]\nLoginScene = Lessons.Desk\n\n"
                       "[Download]\nassetSearchPath = lessons samples\n\n"
                       "[lessons]\ntype = fs\npath = " +
                       store + "\n");
    const std::string log = dir / "orrindal.log";
    testsupport::ProgramRun& program = world.startProgram({.log = log});
    ASSERT_TRUE(program.started());

    // Until the desk is done, or the program ends on its own (a sanitizer's report ends it).
    program.waitForLog("lesson: done", 0, 180);
    const bool ended = program.ended();
    if (!ended)
        program.stop(SIGTERM);
    const std::string text = readWhole(log);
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
