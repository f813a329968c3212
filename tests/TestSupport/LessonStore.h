// A loose-file store of lessons that a program test writes for the built program (its "fs" store): scenes
// written with the scene writer, the script classes of a folder of Java sources (compiled by javac and turned
// into containers by tools/classconv.py), and further files under their asset names, all at one version. The
// program is pointed at the store by its "QX.Ini" (a store section of type "fs" with the store's path).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "Net/Transport/NetApp.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Files/ASFileSystem.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace testsupport::lessonstore {

// Every file is written at the version the program asks for classes and sounds when a scene names no other.
constexpr uint32_t kVersion = 1;

inline std::string wholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The store folder, made, with the node classes registered and pack files off (the scenes are loose files).
inline CountedPointer<ASFileSystem> openStore(const std::string& folder) {
    NetApp::sm_usePackFiles.store(false);
    NodeRuntimeHost::installed().GetNodeFactory();
    std::filesystem::create_directories(folder);
    return CountedPointer<ASFileSystem>(new ASFileSystem(folder.c_str(), 1000));
}

// A file of the store under its asset name.
inline void addFile(ASFileSystem& store, const std::string& assetName, const std::string& bytes) {
    CountedPointer<AssetFileHandle> file =
        store.create(FileVer(QXString<char>(assetName.c_str()), kVersion, uint32_t(bytes.size())));
    ASSERT_TRUE(file) << assetName;
    ASSERT_EQ(
        file->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0),
        int32_t(bytes.size()))
        << assetName;
}

// The scene as the loose file of (project, name) under the store folder.
inline void writeScene(IScene& scene, const std::string& folder) {
    MemStorage out(true);
    scene.Write(out);
    std::string relative = ISceneGraph::FileNameOf(*scene.GetProject(), *scene.GetName(), false).c_str();
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    const std::filesystem::path path = std::filesystem::path(folder) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.m_buffer.data()), std::streamsize(out.m_buffer.size()));
}

// The classes of every ".java" file under `sources`, compiled in `work`, as store files; their dotted names.
inline std::vector<std::string> addClasses(ASFileSystem& store, const std::string& sources,
                                           const std::string& work) {
    std::vector<std::string> javac = {"javac", "--release", "8", "-nowarn", "-d", work + "/javac"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources))
        if (entry.path().extension() == ".java")
            javac.push_back(entry.path().string());
    std::filesystem::create_directories(work + "/javac");
    runProgram(javac);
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
        runProgram(
            {"/usr/bin/python3", sourceDir() + "/tools/classconv.py", entry.path().string(), container});
        addFile(store, std::string(KeyAssetFile::CLASSPATH) + name + ".qxcls", wholeFile(container));
        names.push_back(name);
    }
    return names;
}

// The user configuration ("QX.Ini") of a program that plays from the store in `folder`, its section `name`
// searched before the program's samples, starting with the scene `loginScene` ("Project.Name").
inline std::string storeConfig(const std::string& loginScene, const std::string& name,
                               const std::string& folder) {
    return "[AppConfig]\nLoginScene = " + loginScene + "\n\n[Download]\nassetSearchPath = " + name +
           " samples\n\n[" + name + "]\ntype = fs\npath = " + folder + "\n";
}

// A scene of `project` with an empty content group "Contents", the stage size, its script class named as the
// scene and every class of `classes` at kVersion.
inline void makeScene(IScene& scene, const char* project, const std::vector<std::string>& classes,
                      Dimensions<int> stage = {1024, 640}) {
    scene.SetProject(UniqueString::Get(project));
    auto* contents = new MGroup("Contents");
    scene.InsertChild(contents, -1);
    scene.SetContentNode(contents);
    scene.RegisterWithFileBase(&scene);
    contents->RegisterWithFileBase(&scene);
    scene.SetDesiredStageSize(stage);
    for (const std::string& name : classes)
        scene.GetClassVersions().emplace_back(UniqueString::Get(name.c_str()), kVersion, true);
}

// The files of a spoken line of `seconds` (made by tests/data/AppFramework/Framework/speech_files.py in
// `work`) in the store as "<project>\line" .pcm, .tms and .pho: its sound, words and phonemes;
// `changePhonemes`, when given, changes the phoneme file's bytes first.
inline void addSpokenLine(ASFileSystem& store, const std::string& project, const std::string& work,
                          int seconds, const std::function<void(std::string&)>& changePhonemes = nullptr) {
    runProgram({"/usr/bin/python3", dataPath("AppFramework/Framework/speech_files.py"), work + "/sound",
                "line", std::to_string(seconds)});
    for (const char* extension : {".pcm", ".tms", ".pho"}) {
        std::string bytes = wholeFile(work + "/sound/line" + extension);
        if (changePhonemes && std::string(extension) == ".pho")
            changePhonemes(bytes);
        addFile(store, project + "\\line" + extension, bytes);
    }
}

// The two scenes of a spoken lesson, written to the store folder: the desk "Desk" (the log-in scene, its
// script's "tick" run at every update) and the lesson "Speech", whose track "Line" speaks "<project>\line"
// (sound, words and phonemes, with `flags` besides) for `milliseconds`.
inline void writeSpokenLesson(const std::string& folder, const std::string& project,
                              const std::vector<std::string>& classes, uint32_t milliseconds,
                              uint32_t flags = 0) {
    IScene desk("Desk");
    makeScene(desk, project.c_str(), classes);
    desk.SetOnUpdateTraversalDelegate("tick");
    writeScene(desk, folder);

    IScene lesson("Speech");
    makeScene(lesson, project.c_str(), classes);
    auto* line = new IAudioTrack2("Line");
    line->SetFile((project + "\\line").c_str(), kVersion);
    line->OrFlags(IAudioTrack2::kPcmSound | IAudioTrack2::kHasWords | IAudioTrack2::kHasPhonemes | flags);
    line->SetLength(milliseconds);
    lesson.GetContentGroup()->InsertChild(line, -1);
    line->RegisterWithFileBase(&lesson);
    writeScene(lesson, folder);
}

} // namespace testsupport::lessonstore
