// Writes the program's scenes with the scene writer into a file-system asset store folder:
// write_sample_scene <store folder>. The sample scene "Samples.Welcome" (a 1024 × 640 stage with an empty
// content group and its full-screen window "DefaultView" in the view group, filled with the sample colour
// 0xFF2060A0 at run time) and the input-method candidate scene "Utils.ImeCandidateScene".
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "Net/Transport/NetApp.h"
#include "QX_Tools/ImeCandidate/ImeCandidateSceneLayout.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"

namespace {

// Writes the scene as the loose file of (project, name) under the store folder (every folder of the path made
// first), through a temporary file so that a failed write leaves no half file; false after reporting.
bool writeScene(IScene& scene, const char* project, const char* name, const std::string& store) {
    MemStorage out(true);
    scene.Write(out);

    std::string relative = IScene::FileNameOf(project, name).c_str();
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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_sample_scene <store folder>" << std::endl;
        return 2;
    }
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
    scene.RegisterWithFileBase(&scene);
    contents->RegisterWithFileBase(&scene);
    viewGroup->RegisterWithFileBase(&scene);
    window->RegisterWithFileBase(&scene);
    scene.SetStageSize(Dimensions<int>{1024, 640});
    scene.SetDesiredStageSize(Dimensions<int>{1024, 640});
    if (!writeScene(scene, "Samples", "Welcome", argv[1]))
        return 1;
    IScene candidates("ImeCandidateScene");
    BuildImeCandidateScene(candidates);
    if (!writeScene(candidates, "Utils", "ImeCandidateScene", argv[1]))
        return 1;
    return 0;
}
