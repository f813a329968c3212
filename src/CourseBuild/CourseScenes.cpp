// The scene step: every bags/<Project>.<Name>.json, then every scenes/<Project>.<Name>.json (a scene may
// depend on a bag), in name order, read as a SceneDescription, assembled into the program's own scene-graph
// classes and written with the scene writer as the loose file the program reads ("QX\<Project>\<Name>.irt"
// or ".iab") into the built store at the file's version. The pictures, sounds and script classes the scenes
// name must be in the store already (the image, sound and script steps run first).
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "AppFramework/Framework/Files/ISceneGraph.h"
#include "AudioEngineMix/Source/data_sources/OpusAudioIO.h"
#include "AudioEngineMix/Source/data_sources/OpusContainerBlockIO.h"
#include "AudioEngineMix/Source/data_sources/OpusVBRBlockIO.h"
#include "AudioEngineMix/Source/data_sources/orrindalAudioIO.h"
#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseSourceText.h"
#include "CourseBuild/CourseStore.h"
#include "CourseBuild/SceneAssembler.h"
#include "CourseBuild/SceneDescription.h"
#include "Net/Transport/NetApp.h"
#include "Platform/FileBytes.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Values/IException.h"

namespace coursebuild {

namespace {

constexpr uint32_t kOpusVbrSignature = 0x4F564252;       // "OVBR"
constexpr uint32_t kOpusContainerSignature = 0x4F505553; // "OPUS"

// The built store as the scene assembler asks it; the store is on the default search path meanwhile, so
// that the program's sound readers open the sounds by name.
class StoreAssets : public SceneAssembler::Assets {
public:
    StoreAssets(CourseStore& store, bool scriptsBuilt) : m_store(store), m_scriptsBuilt(scriptsBuilt) {}

    uint32_t revision(const std::string& name) override { return m_store.revision(name); }
    bool scriptClassesBuilt() override { return m_scriptsBuilt; }

    bool soundLength(const std::string& name, uint32_t& ms) override {
        std::unique_ptr<QXAudio::IAudioDataIO> reader;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ops") == 0) {
            uint32_t signature = 0;
            try {
                ResStorage in(FileVer(QXString<char>(name.c_str()), 0, 0), false);
                signature = in.Size() >= 4 ? in.ReadSig() : 0;
            } catch (const IException&) {
                return false;
            }
            if (signature == kOpusVbrSignature)
                reader = std::make_unique<QXAudio::OpusVBRAudioIO>(new QXAudio::OpusVBRBlockIO);
            else if (signature == kOpusContainerSignature)
                reader = std::make_unique<QXAudio::orrindalOpusAudioIO>(new QXAudio::OpusContainerBlockIO);
            else
                return false;
        } else {
            reader = std::make_unique<QXAudio::orrindalAudioIO>();
        }
        if (!reader->OpenForReading(name.c_str()))
            return false;
        QXAudio::AudioFormat format;
        if (!reader->GetAudioFormat(format) || format.sampleRate <= 0)
            return false;
        const uint64_t frames = reader->GetNumberOfFrames();
        ms = uint32_t((frames * 1000 + uint64_t(format.sampleRate) - 1) / uint64_t(format.sampleRate));
        reader->Close();
        return true;
    }

private:
    CourseStore& m_store;
    bool m_scriptsBuilt;
};

// Builds one description file into the store; false after recording its faults.
bool buildDescription(BuildContext& ctx, CourseStore& store, StoreAssets& assets,
                      const std::filesystem::path& file, bool isBag) {
    // <Project>.<Name>.json: the project up to the first full stop, the name after it.
    const std::string stem = file.stem().string();
    const size_t dot = stem.find('.');
    if (file.extension() != ".json" || dot == std::string::npos || dot == 0 || dot + 1 == stem.size() ||
        stem.find_first_of("./\\", dot + 1) != std::string::npos)
        return ctx.fail(file, std::string("not a ") + (isBag ? "bag" : "scene") +
                                  " description: its name must be <Project>.<Name>.json");
    const std::string project = stem.substr(0, dot), name = stem.substr(dot + 1);
    std::string text;
    if (!readSourceText(ctx, file, text))
        return false;
    SceneDesc desc;
    try {
        desc = readSceneDescription(text, isBag, project, name);
    } catch (const IException& e) {
        return ctx.fail(file, std::string(e.message()));
    }
    SceneAssembler assembler(desc, assets);
    std::unique_ptr<ISceneGraph> graph = assembler.assemble();
    if (!graph) {
        for (const std::string& fault : assembler.faults())
            ctx.fail(file, fault);
        return false;
    }
    const std::string storeName(
        ISceneGraph::FileNameOf(QXString<char>(project.c_str()), QXString<char>(name.c_str()), isBag));
    std::string why;
    if (!store.write(storeName, graph->GetVersion(), assembler.file(), why))
        return ctx.fail(file, why);
    return true;
}

} // namespace

bool buildScenes(BuildContext& ctx) {
    CourseStore store(ctx.store());
    CourseStore::OnSearchPath onPath(store);
    StoreAssets assets(store, !ctx.scriptsFailed);
    // The program reads scenes as loose files (no packs): the file names are the loose ones.
    NetApp::sm_usePackFiles.store(false);
    bool ok = true;
    for (const bool isBag : {true, false}) {
        const std::filesystem::path folder = ctx.source / (isBag ? "bags" : "scenes");
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            continue;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : Platform::FolderEntries(folder, error))
            files.push_back(entry.path());
        if (error) {
            ok = ctx.fail(folder, "cannot list: " + error.message());
            continue;
        }
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files)
            ok = buildDescription(ctx, store, assets, file, isBag) && ok;
    }
    return ok;
}

} // namespace coursebuild
