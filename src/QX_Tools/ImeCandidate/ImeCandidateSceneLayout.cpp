/*
 * Builds the candidate scene's node tree in code. The groups come first, then the window with its
 * form, then the list and the status line inside that form; at the end the nodes are registered
 * with the scene and the stage is sized to the window. ImeCandidateScene finds the list and the
 * status text by the names given here, so a name must be changed in both places.
 */
#include "QX_Tools/ImeCandidate/ImeCandidateSceneLayout.h"

#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/UI/Api/ViewerWidgets.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "AppFramework/UI/Widgets/UIWidgets.h"
#include "AppFramework/UI/Widgets/UIWindow.h"
#include "QX_Tools/ImeCandidate/ImeCandidateScene.h"
#include "Utils/Text/UniqueString.h"

namespace {
// The layout follows from these three values: window and stage are 200 wide and 180 + 20 = 200
// high, with the list on top and the status line beneath it.
constexpr int kWidth = 200;
constexpr int kListHeight = 180;
constexpr int kStatusHeight = 20;
} // namespace

void BuildImeCandidateScene(IScene& scene) {
    UIWidgets::Install();
    UIListBox::Install();
    scene.ChangeName(QXString<char>(ImeCandidateScene::kFileName));
    scene.SetProject(UniqueString::Get(ImeCandidateScene::kProject));
    auto* contents = new MGroup("Contents");
    scene.InsertChild(contents, -1);
    scene.SetContentNode(contents);
    auto* viewGroup = new MGroup("ViewGroup");
    scene.InsertChild(viewGroup, -1);
    // The scene loader keeps a view group whose window is "DefaultView" with a "ClientArea" form (any other
    // view group is replaced by an empty one): the list and the status line go in that form.
    auto* window = new QX::UIWindow("DefaultView");
    window->Create(kWidth, kListHeight + kStatusHeight);
    viewGroup->InsertChild(window, 0);
    ViewerWidgets& widgets = ViewerWidgets::installed();
    widgets.SetJointPivotXY(window, 0, 0);
    widgets.SetJointTranslation(window, 0, 0, 0);
    widgets.SetWorldRect(window, 0, 0, kWidth, kListHeight + kStatusHeight, false);
    MGroup* form = widgets.CreateScrollingForm("ClientArea");
    // The form becomes the window's client area here; the list and the status line are then
    // inserted into the form, not into the window.
    widgets.ReplaceClientNode(window, form);

    auto* list = new UIListBox("CandidateLB");
    form->InsertChild(list, -1);
    list->SetWorldRect(tRect<float>(0, 0, kWidth, kListHeight), true);
    list->SetNumberOfColumns(1);
    auto* status = new IVisualText("Status");
    form->InsertChild(status, -1);
    // The status line starts at y = 180, where the list ends, and fills the remaining 20 units.
    status->SetLocation(tPoint<float>(0, kListHeight), true);
    status->SetSize(kWidth, kStatusHeight, true);

    // The scene and the nodes created above all get the scene as their file base, so a node added
    // to the tree needs an entry here too. The casts give the braced list a single element type,
    // which the loop requires because the pointers are of different classes.
    for (ISceneGNode* node : {static_cast<ISceneGNode*>(&scene), static_cast<ISceneGNode*>(contents),
                              static_cast<ISceneGNode*>(viewGroup), static_cast<ISceneGNode*>(window),
                              static_cast<ISceneGNode*>(form),
                              static_cast<ISceneGNode*>(list), static_cast<ISceneGNode*>(status)})
        node->RegisterWithFileBase(&scene);
    scene.SetStageSize(Dimensions<int>{kWidth, kListHeight + kStatusHeight});
    scene.SetDesiredStageSize(Dimensions<int>{kWidth, kListHeight + kStatusHeight});
}
