// Writes the program's scenes with the scene writer, and its script classes, into a file-system asset store
// folder: write_sample_scene <store folder> <class folder>. The sample scene "Samples.Welcome" (a 1024 × 640
// stage whose content group holds one line of text, "NoCourse", saying that no course server is set and
// where the README says how, and its full-screen window "DefaultView" in the view group, filled with the
// sample colour 0xFF2060A0 at run time; its script class "Samples.Welcome" fills the window with the script
// colour when the scene starts), the input-method candidate scene "Utils.ImeCandidateScene", the
// common asset bag "Utils.comorrindal" that the runtime's start-up downloads, and every "<class>.qxcls"
// container of the class folder as "classes\<class>.qxcls" at the version a script class has when nothing
// names another (among them "Orrindal.DefaultDesktop", the script of the runtime's default desktop scene).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/IAssetBag.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "Net/Transport/NetApp.h"
#include "Platform/FileBytes.h"
#include "QX_Tools/ImeCandidate/ImeCandidateSceneLayout.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Files/ASFileSystem.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Writes the scene graph (a scene, or an asset bag: isBag) as the loose file of (project, name) under the
// store folder (every folder of the path made first), through a temporary file so that a failed write leaves
// no half file; false after reporting.
bool writeScene(ISceneGraph& scene, const char* project, const char* name, const std::string& store,
                bool isBag = false) {
    MemStorage out(true);
    scene.Write(out);

    std::string relative = ISceneGraph::FileNameOf(project, name, isBag).c_str();
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    std::string path = store + "/" + relative;
    // Every folder of the path, then the file.
    for (size_t slash = store.size() + 1; (slash = path.find('/', slash)) != std::string::npos;
         ++slash)
        mkdir(path.substr(0, slash).c_str(), 0755);
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.m_buffer.data()), std::streamsize(out.m_buffer.size()));
        if (!file) {
            std::cerr << "cannot write " << temporary << std::endl;
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "cannot write " << path << std::endl;
        return false;
    }
    return true;
}

// The version of every script class in the store: the one the machine asks for when no scene names another.
constexpr uint32_t kClassVersion = 1;

// The sample scene's line for a user whose program names no course server (README, "Pointing the program at
// another server").
constexpr const char* kNoCourseNotice =
    "No course server is set. See \"Pointing the program at another server\" in the README.";

// Adds every "<class>.qxcls" container of the folder to the store as "classes\<class>.qxcls" at
// kClassVersion, through the store (which records the version beside the file); the class names in `names`;
// false after reporting.
bool writeClasses(const std::string& folder, const std::string& store, std::vector<std::string>& names) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : Platform::FolderEntries(folder, error))
        if (entry.path().extension() == ".qxcls")
            files.push_back(entry.path());
    if (error || files.empty()) {
        std::cerr << "no class containers in " << folder << std::endl;
        return false;
    }
    std::sort(files.begin(), files.end());
    CountedPointer<ASFileSystem> classes(new ASFileSystem(store.c_str(), 1000));
    for (const std::filesystem::path& path : files) {
        std::string bytes;
        const bool read = Platform::ReadFileBytes(path.string(), bytes);
        const std::string name = path.stem().string();
        const QXString<char> assetName = QXString<char>(KeyAssetFile::CLASSPATH) + name.c_str() + ".qxcls";
        CountedPointer<AssetFileHandle> file =
            classes->create(FileVer(assetName, kClassVersion, uint32_t(bytes.size())));
        if (!read || bytes.empty() || !file ||
            file->FileSeekWrite(reinterpret_cast<const unsigned char*>(bytes.data()), int32_t(bytes.size()),
                                0) != int32_t(bytes.size())) {
            std::cerr << "cannot write the class " << path << std::endl;
            return false;
        }
        names.push_back(name);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: write_sample_scene <store folder> <class folder>" << std::endl;
        return 2;
    }
    std::vector<std::string> classNames;
    if (!writeClasses(argv[2], argv[1], classNames))
        return 1;
    // The program reads its scenes as loose files (no packs): the file name is the loose one.
    NetApp::sm_usePackFiles.store(false);
    IScene scene("Welcome");
    scene.SetProject(UniqueString::Get("Samples"));
    auto* contents = new MGroup("Contents");
    scene.InsertChild(contents, -1);
    scene.SetContentNode(contents);
    // The window the runtime shows full screen: the stage's size, its background drawn at run time too.
    UIWidgets::Install();
    auto* viewGroup = new MGroup("ViewGroup");
    scene.InsertChild(viewGroup, -1);
    auto* window = new QX::UIWindow("DefaultView");
    window->Create(1024, 640);
    window->SetBackgroundColor(IRGB(uint32_t(0xFF2060A0)));
    window->SetBackgroundAuthoringOnly(false);
    viewGroup->InsertChild(window, 0);
    ViewerWidgets& widgets = ViewerWidgets::installed();
    widgets.SetJointPivotXY(window, 0, 0);
    widgets.SetJointTranslation(window, 0, 0, 0);
    widgets.SetWorldRect(window, 0, 0, 1024, 640, false);
    // The scene shows when no course is configured: one line says so and where the README tells what to do,
    // drawn over the window's colour in the stage's top band.
    auto* notice = new IVisualText("NoCourse");
    IFontDesc noticeFont(18, 0, 0, 0.0f, 0);
    notice->SetFontDesc(noticeFont);
    IFontStyle noticeStyle(IRGB(uint32_t(0xFFFFFFFF)), IRGB(uint32_t(0xFF000000)), true, 1, 1, 0);
    notice->SetFontStyle(noticeStyle);
    notice->SetText(kNoCourseNotice);
    notice->SetLocation(tPoint<float>(0.0f, -280.0f), true);
    contents->InsertChild(notice, -1);
    scene.RegisterWithFileBase(&scene);
    contents->RegisterWithFileBase(&scene);
    viewGroup->RegisterWithFileBase(&scene);
    window->RegisterWithFileBase(&scene);
    notice->RegisterWithFileBase(&scene);
    scene.SetStageSize(Dimensions<int>{1024, 640});
    scene.SetDesiredStageSize(Dimensions<int>{1024, 640});
    // The scene's script: an object of the class named as the scene, made when the scene starts.
    scene.GetClassVersions().emplace_back(UniqueString::Get("Samples.Welcome"), kClassVersion, true);
    if (!writeScene(scene, "Samples", "Welcome", argv[1]))
        return 1;
    IScene candidates("ImeCandidateScene");
    BuildImeCandidateScene(candidates);
    if (!writeScene(candidates, "Utils", "ImeCandidateScene", argv[1]))
        return 1;
    // The common asset bag, which start-up downloads as a bag: no entries of its own, only the script classes
    // every scene may use.
    IAssetBag common("comorrindal");
    common.SetProject(UniqueString::Get("Utils"));
    common.RegisterWithFileBase(&common);
    for (const std::string& name : classNames)
        if (name != "Samples.Welcome")
            common.GetClassVersions().emplace_back(UniqueString::Get(name.c_str()), kClassVersion, true);
    if (!writeScene(common, "Utils", "comorrindal", argv[1], true))
        return 1;
    return 0;
}
