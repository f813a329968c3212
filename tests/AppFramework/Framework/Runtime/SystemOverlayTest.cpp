// The system overlay scene: its groups in drawing order and their shown states, dialogs stacked and destroyed
// from the top, a scene-owned dialog's commands reaching the owner, the built-in pause graphic following a
// desktop resize (an installed one does not), and the waiting graphic keeping its shown state when replaced.
// Screen components belong to the widget library; without it the overlay uses plain groups in their place.
#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/RuntimePauseFakes.h"
#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"
#include "AppFramework/Framework/SceneGraph/ISwitchNode.h"
#include "AppFramework/Framework/Shapes/ISimpleShape2d.h"
#include "AppFramework/Framework/Visuals/ICanvasNode.h"

namespace systemoverlaytest {

using namespace pausefakes;

// A scene that records the commands it is given.
class OwnerScene : public IScene {
public:
    OwnerScene() : IScene("Owner") {
        SetProject(interned("Lab"));
        InitNewScene();
    }
    // Keeps just the command name: for "Answer;yes" it stores "Answer". It reports the command as
    // consumed, which lets the tests tell the owner's answer apart from the overlay's own.
    bool OnCommand(ICommandSGRoutedRequest& request) override {
        m_commands.push_back(request.GetCommandName().c_str());
        return true;
    }
    std::vector<std::string> m_commands;
};

// Gives each test its own runtime with one overlay already made. A case that needs the runtime in
// some state before the overlay exists can't use it and builds its own runtime instead.
class SystemOverlay : public ::testing::Test {
protected:
    SystemOverlay() { m_overlay = m_runtime.createSystemOverlay(); }
    // The body runs before the members are destroyed, so the scenes go while the runtime and
    // graphics still exist. Clearing the file bases keeps this test's scenes out of the next one.
    ~SystemOverlay() override {
        m_runtime.PurgeAllScenes();
        FileBase::RemoveAllFileBases();
    }
    // Returns child names in child order, so comparing the result also checks positions. A child
    // without a name yields an empty string, because a std::string can't be built from a null
    // pointer.
    static std::vector<std::string> names(const MGroup* group) {
        std::vector<std::string> found;
        for (const ISceneGNode* child : group->GetChildren())
            found.push_back(child->GetName() != nullptr ? child->GetName()->c_str() : "");
        return found;
    }

    // Declared before m_graphics, which is constructed with a reference to it; members are built
    // in this order and destroyed in reverse.
    runtimefakes::Journal m_journal;
    ArgumentMachine m_machine;
    runtimefakes::RecordingGraphics m_graphics{m_journal};
    PauseRuntime m_runtime;
    // Obtained from the runtime and never deleted by the fixture.
    SystemOverlayScene* m_overlay = nullptr;
};

TEST_F(SystemOverlay, GroupsInDrawingOrderShowNothingAtFirst) {
    ASSERT_NE(m_overlay->GetContentGroup(), nullptr);
    EXPECT_EQ(*m_overlay->GetName(), "systemOverlay");
    EXPECT_EQ(names(m_overlay->GetContentGroup()),
              (std::vector<std::string>{"Dialog", "Waiting", "PauseGraphic", "Mouse"}));
    EXPECT_EQ(m_runtime.GetActiveScenes().back(), m_overlay) << "the overlay runs above every scene";
    for (ISwitchNode* group :
         {m_overlay->GetWaitingSwitch(), m_overlay->GetPauseSwitch(), m_overlay->GetMouseSwitch()}) {
        // Stops the test before the next line indexes the first child of an empty switch.
        ASSERT_GE(group->GetNumChildren(), 1) << *group->GetName();
        EXPECT_EQ(*group->GetChildren()[0]->GetName(), "off");
        // Index 0 is the "off" child, so each of these three switches starts with nothing to see;
        // index 1 is the graphic.
        EXPECT_EQ(group->GetActiveIndex(), 0);
    }
    EXPECT_EQ(m_overlay->GetMouseSwitch()->GetNumChildren(), 1) << "no cursor yet";
    EXPECT_FALSE(m_overlay->GetMouseSwitch()->IsInputEnabled());
    EXPECT_FALSE(m_overlay->IsSaveable());
    EXPECT_EQ(*m_overlay->GetWaitingGraphic()->GetName(), "defaultWaiting") << "no login scene";
    EXPECT_FALSE(m_overlay->GetWaitingGraphic()->IsInputEnabled());

    m_overlay->ShowPause(true);
    EXPECT_EQ(m_overlay->GetPauseSwitch()->GetActiveIndex(), 1);
    m_overlay->ShowPause(false);
    EXPECT_EQ(m_overlay->GetPauseSwitch()->GetActiveIndex(), 0);
    m_overlay->ShowWaitingGraphic(true);
    EXPECT_TRUE(m_overlay->IsWaitingGraphicShown());

    // Replacing the waiting graphic keeps it shown.
    MGroup replacement("Spinner");
    EXPECT_TRUE(m_overlay->InstallWaitingGraphic(&replacement));
    EXPECT_TRUE(m_overlay->IsWaitingGraphicShown());
    EXPECT_EQ(*m_overlay->GetWaitingGraphic()->GetName(), "Spinner");
    // Still "off" plus one graphic: the new one took the old one's place instead of being appended
    // as a third child.
    EXPECT_EQ(m_overlay->GetWaitingSwitch()->GetNumChildren(), 2);
    EXPECT_FALSE(m_overlay->InstallWaitingGraphic(nullptr));
}

TEST_F(SystemOverlay, DialogsStackAndTheTopOneGoesFirst) {
    MGroup first("First");
    MGroup second("Second");
    // A null dialog is refused and leaves no entry behind; the name list below holds just the two
    // real ones.
    EXPECT_EQ(m_overlay->ShowSystemDialog(nullptr, nullptr), nullptr);
    ISceneGNode* a = m_overlay->ShowSystemDialog(&first, nullptr);
    ISceneGNode* b = m_overlay->ShowSystemDialog(&second, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(names(m_overlay->GetDialogGroup()), (std::vector<std::string>{"First", "Second"}));
    // The result is the number of dialogs left: two were shown, so the first call gives 1 and the
    // next 0. An empty stack also gives 0, so that value alone doesn't tell whether a dialog was
    // removed.
    EXPECT_EQ(m_overlay->DestroySystemDialog(), 1);
    EXPECT_EQ(names(m_overlay->GetDialogGroup()), std::vector<std::string>{"First"});
    EXPECT_EQ(m_overlay->DestroySystemDialog(), 0);
    EXPECT_EQ(m_overlay->DestroySystemDialog(), 0) << "none left";
    EXPECT_FALSE(m_overlay->IsSystemDialogShown());
}

TEST_F(SystemOverlay, ASceneOwnedDialogRoutesItsCommandsToTheOwner) {
    auto* owner = new OwnerScene();
    MGroup dialog("Question");
    m_overlay->ShowSystemDialog(&dialog, owner);
    ICommandSGRoutedRequest request("Answer;yes", nullptr);
    // The owner's handler returns true, yet the overlay still answers false, so its caller sees
    // the command as unhandled.
    EXPECT_FALSE(m_overlay->OnCommand(request)) << "the overlay itself does not consume it";
    EXPECT_EQ(owner->m_commands, std::vector<std::string>{"Answer"});

    // A dialog without an owner passes nothing on.
    m_overlay->ShowSystemDialog(&dialog, nullptr);
    ICommandSGRoutedRequest second("Answer;no", nullptr);
    EXPECT_FALSE(m_overlay->OnCommand(second));
    // The first dialog, which has an owner, still lies below the ownerless one. The count stays at
    // 1 because the top dialog alone decides where a command goes.
    EXPECT_EQ(owner->m_commands.size(), 1u);
    // Both dialogs go before the owner is deleted, since the lower one was shown with that owner.
    m_overlay->DestroySystemDialog();
    m_overlay->DestroySystemDialog();
    delete owner;
}

TEST_F(SystemOverlay, TheBuiltInPauseGraphicFollowsADesktopResize) {
    // Fetches the canvas as the first child of the pause graphic. It gives null when there is no
    // graphic, when the graphic is not a group or has no children, or when the first child is not
    // a canvas.
    auto canvasOf = [this]() -> ICanvasNode* {
        auto* graphic = dynamic_cast<MGroup*>(m_overlay->GetPauseGraphic());
        return graphic != nullptr && graphic->GetNumChildren() > 0
                   ? dynamic_cast<ICanvasNode*>(graphic->GetChildren().front())
                   : nullptr;
    };
    ASSERT_TRUE(m_overlay->IsDefaultPauseGraphicInUse());
    ICanvasNode* canvas = canvasOf();
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->GetNumChildren(), 2) << "the background and the text";
    m_overlay->OnSystemNotification(IRuntime::kSysDesktopSizeChanged, Dimensions<int>{800, 600});
    int width = 0, height = 0;
    canvas->GetCanvasSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    auto* background = dynamic_cast<ISimpleShape2d*>(canvas->GetChildren().front());
    ASSERT_NE(background, nullptr);
    tRect<float> rect;
    background->GetRect(rect);
    // The background is centred on the origin and reaches one unit past the canvas on each side:
    // 800 / 2 + 1 = 401 and 600 / 2 + 1 = 301.
    EXPECT_EQ(rect, tRect<float>(-401.0f, -301.0f, 401.0f, 301.0f));

    // A pause graphic a script installed keeps its size; installing while shown shows it at once.
    m_overlay->ShowPause(true);
    MGroup custom("Custom");
    m_overlay->InstallPauseGraphic(&custom, true);
    EXPECT_FALSE(m_overlay->IsDefaultPauseGraphicInUse());
    EXPECT_EQ(m_overlay->GetPauseSwitch()->GetActiveIndex(), 1);
    EXPECT_EQ(*m_overlay->GetPauseGraphic()->GetName(), "Custom");
    // With a null graphic the flag decides the outcome: false leaves no pause graphic at all, true
    // brings the built-in one back.
    m_overlay->InstallPauseGraphic(nullptr, false);
    EXPECT_EQ(m_overlay->GetPauseGraphic(), nullptr) << "nothing to show";
    m_overlay->InstallPauseGraphic(nullptr, true);
    EXPECT_TRUE(m_overlay->IsDefaultPauseGraphicInUse());
}

TEST_F(SystemOverlay, ANodeThatIsNotAScreenComponentInstallsNoCursor) {
    MGroup notAComponent("Arrow");
    // The refusal changes nothing: no cursor is recorded, the switch keeps its single "off" child,
    // and a later request to show the custom mouse stays at index 0.
    EXPECT_FALSE(m_overlay->InstallCursor(&notAComponent, 1, nullptr));
    EXPECT_EQ(m_overlay->GetInstalledCursor(), nullptr);
    EXPECT_EQ(m_overlay->GetMouseSwitch()->GetNumChildren(), 1);
    m_overlay->ShowCustomMouse(true);
    EXPECT_EQ(m_overlay->GetMouseSwitch()->GetActiveIndex(), 0) << "no cursor to show";
}

TEST(SystemOverlayCreation, MadeOnceAndWhilePausedItShowsThePause) {
    ArgumentMachine machine;
    PauseRuntime runtime;
    // Pausing comes before the overlay exists, so the overlay has to pick up the paused state when
    // it is created rather than from a later notice.
    runtime.Pause(false);
    SystemOverlayScene* overlay = runtime.createSystemOverlay();
    EXPECT_TRUE(overlay->IsPauseShown());
    // A second call hands back the same overlay, so callers needn't check whether one was made.
    EXPECT_EQ(runtime.createSystemOverlay(), overlay);
    EXPECT_TRUE(overlay->IsActive());
    runtime.Resume();
    EXPECT_FALSE(overlay->IsPauseShown());
    // The fixture's cleanup, repeated by hand because this test runs without it.
    runtime.PurgeAllScenes();
    FileBase::RemoveAllFileBases();
}

} // namespace systemoverlaytest
