// A small course for the tests of the sounds and packs steps and of the server's "Download" and HTTP: a sound
// made by sox with its speech texts in the sources, and, written straight into a built store with the
// program's own writers (the scene step is not needed for them), two scenes and an asset bag of project
// "Quiz" and three script classes of two packages:
//   Quiz.Hello      a scene with a spoken track of media\tone (sound, words and phonemes)
//   Quiz.Shared     an asset bag with a track that names media\tone's phonemes only
//   Quiz.Counting   a scene whose part refers to the bag (so its pack depends on the bag's)
//   classes\Quiz.Hello.qxcls, classes\Quiz.Helper$1.qxcls, classes\Games.Dice.qxcls
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/Files/IProtoRef.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Timelines/IAudioTrack.h"
#include "Res/Files/ASFileSystem.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace coursefixture {

namespace fs = std::filesystem;

inline void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A WAV made by sox: `sox -D -n <options> <file> <effects>`.
inline void soxWav(const fs::path& file, const std::vector<std::string>& options,
                   const std::vector<std::string>& effects) {
    fs::create_directories(file.parent_path());
    std::vector<std::string> args{"sox", "-D", "-n"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file.string());
    args.insert(args.end(), effects.begin(), effects.end());
    testsupport::runProgram(args);
}

// The sound of the fixture: 0.75 s at 16000 Hz, a rising tone at nine tenths of full scale.
inline void toneWav(const fs::path& file) {
    soxWav(file, {"-r", "16000", "-c", "1", "-b", "16"}, {"synth", "0.75", "sine", "200-3000", "vol", "0.9"});
}

inline const char* toneWords() {
    return "# start end word\n0 250 tone\n250 500 naïve\r\n\n600 750 end\n";
}
inline const char* tonePhonemes() {
    return "0 100 t\n100 200 0x0\n200 300 aɪ\n300 400 0x650000\n400 500 0x20\n600 750 ŋ\n";
}

// course.ini and the sound with its speech in `source`.
inline void writeSources(const fs::path& source) {
    writeText(source / "course.ini", "[Course]\nName = Fixture\nDomain = fixture\n");
    toneWav(source / "sounds" / "tone.wav");
    writeText(source / "sounds" / "tone.words", toneWords());
    writeText(source / "sounds" / "tone.phonemes", tonePhonemes());
}

inline void storeFile(ASFileSystem& store, const std::string& name, const std::string& bytes) {
    CountedPointer<AssetFileHandle> handle = store.create(FileVer(name.c_str(), 1, uint32_t(bytes.size())));
    ASSERT_TRUE(handle) << name;
    ASSERT_EQ(
        handle->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()), 0),
        int32_t(bytes.size()))
        << name;
}

// Registers the graph and every node below it with the graph (what its file lists and writes), then writes
// it.
inline std::string graphBytes(ISceneGraph& graph) {
    std::vector<ISceneGNode*> nodes{&graph};
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->RegisterWithFileBase(&graph);
        if (auto* group = dynamic_cast<MGroup*>(nodes[i]))
            for (ISceneGNode* child : group->GetChildren())
                nodes.push_back(child);
    }
    MemStorage out(true);
    graph.Write(out);
    return std::string(reinterpret_cast<const char*>(out.m_buffer.data()), out.m_buffer.size());
}

inline IAudioTrack2* toneTrack(const char* name, uint32_t flags) {
    auto* track = new IAudioTrack2(name);
    track->SetFile("media\\tone", 1);
    track->OrFlags(flags);
    return track;
}

// The scenes, the bag and the classes, written into the built store `store` as the scene and script steps
// store theirs (loose names "QX\<project>\<name>.irt" / ".iab", "classes\<class>.qxcls", revision 1).
inline void writeGraphsAndClasses(const fs::path& store) {
    CountedPointer<ASFileSystem> files(new ASFileSystem(store.string().c_str(), 100));

    IScene hello("Hello");
    hello.SetProject(UniqueString::Get("Quiz"));
    auto* contents = new MGroup("Contents");
    hello.InsertChild(contents, -1);
    hello.SetContentNode(contents);
    contents->InsertChild(
        toneTrack("Speech", IAudioTrack2::kPcmSound | IAudioTrack2::kHasWords | IAudioTrack2::kHasPhonemes),
        -1);
    storeFile(*files, "QX\\Quiz\\Hello.irt", graphBytes(hello));

    IAssetBag shared("Shared");
    shared.SetProject(UniqueString::Get("Quiz"));
    auto* parts = new MGroup("Parts");
    shared.InsertChild(parts, -1);
    auto* part = new MGroup("Mouth");
    parts->InsertChild(part, -1);
    part->InsertChild(toneTrack("Lips", IAudioTrack2::kHasPhonemes), -1);
    storeFile(*files, "QX\\Quiz\\Shared.iab", graphBytes(shared));

    IScene counting("Counting");
    counting.SetProject(UniqueString::Get("Quiz"));
    auto* group = new MGroup("Contents");
    counting.InsertChild(group, -1);
    counting.SetContentNode(group);
    auto* reference = new IProtoRef("Mouth");
    reference->SetProperties(UniqueString::Get("Quiz"), UniqueString::Get("Shared"),
                             UniqueString::Get("Mouth"), false);
    group->InsertChild(reference, -1);
    storeFile(*files, "QX\\Quiz\\Counting.irt", graphBytes(counting));

    for (const char* name : {"Quiz.Hello", "Quiz.Helper$1", "Games.Dice"})
        storeFile(*files, std::string("classes\\") + name + ".qxcls", std::string("class bytes of ") + name);
}

} // namespace coursefixture
