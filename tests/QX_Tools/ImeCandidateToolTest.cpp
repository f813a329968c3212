// The input-method candidate tool and its scene with a recording runtime: the scene file is the one the
// build writes (built by BuildImeCandidateScene, written and read back by the scene writer and reader), and
// the runtime's notifications are sent by the test. Cases: Show then three candidates with selection 1;
// candidates that arrive while the scene loads; the requesting scene's end and a later Show; "Show(1,2)";
// Hide; a load that cannot start; a CandidateChange from a node without an input-method part; an installed
// input method told of paging and choices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/Visuals/IVisualText.h"
#include "AppFramework/Text/AIme.h"
#include "AppFramework/Text/Edit/UISingleLineEdit.h"
#include "AppFramework/Text/MImeScreenComponent.h"
#include "AppFramework/UI/ListBox/UIListBox.h"
#include "QX_Tools/ImeCandidate/ImeCandidateModule.h"
#include "QX_Tools/ImeCandidate/ImeCandidateScene.h"
#include "QX_Tools/ImeCandidate/ImeCandidateSceneLayout.h"
#include "QX_Tools/ImeCandidate/ImeCandidateTool.h"
#include "Net/Transport/NetApp.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"
#include "../AppFramework/Text/TextFakes.h"

namespace imecandidatetooltest {

using Strings = std::vector<std::string>;

// Kept outside RecordingRuntime because the tool takes ownership of its runtime: through this
// shared record a test can still steer the runtime and read its calls after handing it over. The
// calls are strings in the order made, so one comparison checks which calls came, their arguments
// and their order.
struct RuntimeState {
    Strings calls;
    MNotificationSender sender;
    // Also the node that SetFocus compares with: a null component while this is null is recorded
    // as "edit" too.
    ISceneGNode* focus = nullptr;
    bool loadStarts = true;
    // Not owned. Set by LoadScene when the load may start and cleared by finishLoading, so
    // non-null means a load is waiting to be finished by the test.
    IScene* loading = nullptr;
};

class RecordingRuntime : public ImeCandidateTool::Runtime {
public:
    explicit RecordingRuntime(RuntimeState& state) : m(state) {}
    ANotificationSender& Sender() override { return m.sender; }
    ISceneGNode* GetFocusActor() override { return m.focus; }
    void SetFocus(ISceneGNode* component, bool restore) override {
        m.calls.push_back(std::string("SetFocus ") + (component == m.focus ? "edit" : "other") +
                          (restore ? " true" : " false"));
    }
    bool SubmitScene(ISceneGraph*, bool autoStart) override {
        m.calls.push_back(std::string("SubmitScene") + (autoStart ? " true" : " false"));
        return true;
    }
    void TerminateScene(ISceneGraph* scene) override {
        // The suffix makes the exact comparison with "TerminateScene" fail if the scene were
        // marked for automatic deletion; the tool has to keep its scene, because a later Show
        // submits the same object.
        m.calls.push_back(std::string("TerminateScene") + (scene->IsAutoDelete() ? " autodelete" : ""));
    }
    bool LoadScene(IScene& scene) override {
        m.calls.push_back("LoadScene " + std::string(scene.GetFileName(false).c_str()));
        if (m.loadStarts)
            m.loading = &scene;
        // A refused load leaves state.loading as it was and returns false, which is what drives
        // the tool into its "Loading Failed" message.
        return m.loadStarts;
    }
    RuntimeState& m;
};

// An edit's stand-in: a node that answers interface 15 with its input-method part.
class CandidateSource : public MGroup, public MImeScreenComponent {
public:
    CandidateSource() : MGroup("Edit") {}
    // The cast in here matters: with two base classes the MImeScreenComponent part lies at another
    // address than the MGroup part, and a void pointer loses the type, so storing plain "this"
    // would hand the caller a wrong pointer. Other ids go to MGroup.
    int GetInterface(tSGInterfaceID id, void** out) override {
        if (id != 15)
            return MGroup::GetInterface(id, out);
        *out = static_cast<MImeScreenComponent*>(this);
        return 0;
    }
};

// Installed through a raw pointer in AIme::SetIme, so a test must uninstall it before the object
// goes out of scope.
class RecordingIme : public AIme {
public:
    // Does not touch the event, so a test may pass null; the true it returns is what
    // HandleImeEvent is expected to give back.
    bool HandleEvent(MImeScreenComponent&, IEvent*) override {
        calls.push_back("HandleEvent");
        return true;
    }
    void SetPageSize(int32_t count) override { calls.push_back("SetPageSize " + std::to_string(count)); }
    void SetPageStart(int32_t index) override { calls.push_back("SetPageStart " + std::to_string(index)); }
    void SelectCandidate(int32_t index) override { calls.push_back("SelectCandidate " + std::to_string(index)); }
    Strings calls;
};

// Fixture that plays the runtime's part by hand: run sends commands to the tool, finishLoading and
// finishScene send the notifications, and changeCandidates fills the edit and announces the
// change. The tool goes from Show to a started load, and the scene is usable after finishLoading.
class ImeCandidateRoads : public textfakes::FixedFontTest {
protected:
    void SetUp() override {
        FixedFontTest::SetUp();
        // Making the node factory completes the class registry that scene files are read with.
        NodeRuntimeHost::installed().GetNodeFactory();
        // The scene file as the build writes it.
        IScene written("ImeCandidateScene");
        BuildImeCandidateScene(written);
        MemStorage out(true);
        written.Write(out);
        // The bytes outlive the writing storage, so finishLoading can read them into the tool's
        // scene and the store test can put them in a file.
        sceneBytes = out.m_buffer;
        tool = std::make_unique<ImeCandidateTool>(std::make_unique<RecordingRuntime>(state),
                                                  &ImeCandidateToolModule::ImeCandidateDesc(), &ImeCandidateModule);
        // A project other than "Utils", so the expected load path also shows that the candidate
        // scene is not looked up in the requester's project.
        requester.SetProject(UniqueString::Get("Lessons"));
        // A node inside the scene, for a Show whose source is not the scene itself: the tool has
        // to find the scene the button belongs to.
        button = new MGroup("Button");
        requester.InsertChild(button, -1);
        button->RegisterWithFileBase(&requester);
    }
    void TearDown() override {
        // Destroyed before the base fixture undoes its setup; left to the destructor, the tool and
        // its scene would go after that.
        tool.reset();
        FixedFontTest::TearDown();
    }

    // Sends one command with its source node. The check inside holds for the forms used here:
    // "ImeCandidate.Show", "ImeCandidate.Show(1,2)" and plain "ImeCandidate" all route to
    // "ImeCandidate". The request lives just for this call.
    bool run(const std::string& command, ISceneGNode* source) {
        ICommandSGRoutedRequest request(command.c_str(), source);
        EXPECT_EQ(request.m_command, QXString<char>("ImeCandidate"));
        return tool->OnRun(&request);
    }
    // Reads the file into the scene being loaded and announces it, as the runtime does.
    void finishLoading() {
        // A failed ASSERT leaves this helper, not the calling test, which goes on; tests that use
        // the list box afterwards therefore check it for null themselves.
        ASSERT_NE(state.loading, nullptr);
        MemStorage in(sceneBytes, false);
        // Exceptions are caught both as objects and as pointers, because a thrown pointer would
        // slip past the handler for the reference.
        try {
            state.loading->Read(nullptr, in);
        } catch (const IException& e) {
            FAIL() << "reading the candidate scene: " << e.message();
        } catch (IException* e) {
            FAIL() << "reading the candidate scene: " << e->message();
        }
        IRuntime::SceneNotification loaded(IRuntime::GetSceneLoadedNotificationToken(), state.sender,
                                           state.loading);
        // Cleared before the listeners run: if one of them started another load, clearing
        // afterwards would wipe out the new scene.
        state.loading = nullptr;
        state.sender.NotifyListeners(loaded);
    }
    void finishScene(ISceneGraph* scene) {
        IRuntime::SceneNotification finished(IRuntime::GetSceneFinishedNotificationToken(), state.sender, scene);
        state.sender.NotifyListeners(finished);
    }
    // The order counts: the command carries only the source node, so the candidates must already
    // be in the edit when the tool asks it for them through interface 15. The visible count equals
    // the number of texts, so all of them form one page.
    void changeCandidates(const std::vector<std::wstring>& texts, int32_t selected) {
        MImeScreenComponent::CandidateInfo info;
        for (const std::wstring& text : texts)
            info.m_candidates.emplace_back(text.c_str());
        info.m_selected = selected;
        info.m_visibleCount = int32_t(texts.size());
        edit.ChangeCandidate(info);
        EXPECT_TRUE(run("ImeCandidate.CandidateChange", &edit));
    }
    std::wstring row(unsigned index) {
        QXString<wchar_t> text;
        scene()->GetListBox()->GetCell(index, 0, text);
        return text.c_str();
    }
    ImeCandidateScene* scene() { return tool->GetCandidateScene(); }

    // Takes its type from the storage's own buffer; decltype does not evaluate its operand, so no
    // MemStorage is made here.
    decltype(MemStorage(true).m_buffer) sceneBytes;
    RuntimeState state;
    // Declared after state, which the tool's runtime refers to, so that it would be destroyed
    // first even without the reset in TearDown.
    std::unique_ptr<ImeCandidateTool> tool;
    IScene requester{"Lesson"};
    MGroup* button = nullptr;
    CandidateSource edit;
};

TEST_F(ImeCandidateRoads, ShowLoadsTheSceneThenThreeCandidatesShowRowOneAndTwoOfThree) {
    // Must be set before Show, which takes the current focus node as the one to give the focus
    // back to.
    state.focus = &edit;
    EXPECT_TRUE(run("ImeCandidate.Show", &requester));
    ASSERT_NE(scene(), nullptr);
    EXPECT_EQ(tool->GetRequestingScene(), &requester);
    EXPECT_EQ(tool->GetFocusTarget(), &edit);
    EXPECT_EQ(state.calls, (Strings{"LoadScene " + std::string(IScene::FileNameOf("Utils", "ImeCandidateScene").c_str())}));
    state.calls.clear();
    finishLoading();
    // Shown, then the edit gets the focus back; the list starts empty.
    EXPECT_EQ(state.calls, (Strings{"SubmitScene true", "SetFocus edit true"}));
    ASSERT_NE(scene()->GetListBox(), nullptr);
    ASSERT_NE(scene()->GetStatus(), nullptr);
    EXPECT_EQ(scene()->GetListBox()->GetNumberOfRows(), 0u);

    // The third text has a tab: its cell in column 0 must hold just "three", the part before it.
    changeCandidates({L"one", L"two", L"three\tx"}, 1);
    EXPECT_EQ(scene()->GetListBox()->GetNumberOfRows(), 3u);
    EXPECT_EQ(row(0), L"one");
    EXPECT_EQ(row(2), L"three");
    EXPECT_EQ(scene()->GetListBox()->GetSelectedRow(), 1);
    // The selection counts from 0 and the status from 1: selection 1 of three candidates gives 1 +
    // 1 = 2, hence "2/3".
    EXPECT_EQ(scene()->GetStatus()->GetText(), QXString<char>("2/3"));
    // A second change replaces the rows.
    changeCandidates({L"four"}, 0);
    // One row, not four: the three earlier rows are gone before "four" is added.
    EXPECT_EQ(scene()->GetListBox()->GetNumberOfRows(), 1u);
    EXPECT_EQ(scene()->GetStatus()->GetText(), QXString<char>("1/1"));
}

TEST_F(ImeCandidateRoads, CandidatesSentWhileLoadingAppearOnceLoaded) {
    EXPECT_TRUE(run("ImeCandidate.Show", &requester));
    // The load has started but has not been announced, so there is no list box yet and the four
    // candidates must wait in the scene.
    changeCandidates({L"a", L"b", L"c", L"d"}, 3);
    EXPECT_EQ(scene()->GetListBox(), nullptr);
    EXPECT_EQ(scene()->GetPending().size(), 4u);
    // Another scene's load changes nothing.
    IScene other("Other");
    IRuntime::SceneNotification unrelated(IRuntime::GetSceneLoadedNotificationToken(), state.sender, &other);
    state.sender.NotifyListeners(unrelated);
    EXPECT_EQ(scene()->GetListBox(), nullptr);
    finishLoading();
    ASSERT_NE(scene()->GetListBox(), nullptr);
    // Handing the candidates over empties the waiting list, so they cannot be added a second time.
    EXPECT_TRUE(scene()->GetPending().empty());
    EXPECT_EQ(scene()->GetListBox()->GetNumberOfRows(), 4u);
    EXPECT_EQ(row(3), L"d");
    // The selection waits along with the texts: index 3 is still selected after the load and reads
    // "4/4".
    EXPECT_EQ(scene()->GetListBox()->GetSelectedRow(), 3);
    EXPECT_EQ(scene()->GetStatus()->GetText(), QXString<char>("4/4"));
}

TEST_F(ImeCandidateRoads, RequesterEndHidesAndShowSubmitsTheSameScene) {
    EXPECT_TRUE(run("ImeCandidate.Show", &requester));
    finishLoading();
    ImeCandidateScene* first = scene();
    // A second Show while shown: the tool stays shown and the button resolves to the same
    // requesting scene.
    EXPECT_TRUE(run("ImeCandidate.Show", button));
    EXPECT_EQ(tool->IsShown(), 1);
    EXPECT_EQ(tool->GetRequestingScene(), &requester);
    state.calls.clear();
    // Another scene finishing changes nothing.
    IScene other("Other");
    finishScene(&other);
    EXPECT_TRUE(state.calls.empty());
    finishScene(&requester);
    // The end of the requesting scene terminates the candidate scene once and forgets the
    // requester, but the scene object stays for the next Show.
    EXPECT_EQ(state.calls, (Strings{"TerminateScene"}));
    EXPECT_EQ(tool->IsShown(), 0);
    EXPECT_EQ(tool->GetRequestingScene(), nullptr);
    state.calls.clear();
    // Parameters after the command are ignored: "Show(1,2)" is "Show".
    EXPECT_TRUE(run("ImeCandidate.Show(1,2)", &requester));
    EXPECT_EQ(scene(), first);
    // No LoadScene, since the scene is already there. As state.focus is null here, even a SetFocus
    // to null would be recorded, so the list also shows that none is made.
    EXPECT_EQ(state.calls, (Strings{"SubmitScene true"}));
    EXPECT_EQ(tool->IsShown(), 1);
    state.calls.clear();
    EXPECT_TRUE(run("ImeCandidate.Hide", &requester));
    EXPECT_EQ(state.calls, (Strings{"TerminateScene"}));
    EXPECT_EQ(tool->IsShown(), 0);
    EXPECT_EQ(tool->GetRequestingScene(), nullptr);
    EXPECT_EQ(tool->GetFocusTarget(), nullptr);
    // Unknown commands are accepted and change nothing.
    state.calls.clear();
    EXPECT_TRUE(run("ImeCandidate.Unknown", &requester));
    EXPECT_TRUE(run("ImeCandidate", &requester));
    EXPECT_TRUE(state.calls.empty());
}

TEST_F(ImeCandidateRoads, LoadThatCannotStartIsLoggedAndTheSceneIsKept) {
    testsupport::LogCapture log;
    state.loadStarts = false;
    EXPECT_TRUE(run("ImeCandidate.Show", &requester));
    const auto lines = log.matching("Loading Failed for ImeCandidate scene named: ImeCandidateScene");
    // Stops the test unless there is exactly one line, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, AppLog::kError);
    EXPECT_NE(lines[0].text.find("IME: From (ImeCandidateScene::OnRun)"), std::string::npos) << lines[0].text;
    ImeCandidateScene* kept = scene();
    ASSERT_NE(kept, nullptr);
    state.calls.clear();
    EXPECT_TRUE(run("ImeCandidate.Show", &requester));
    EXPECT_EQ(scene(), kept);
    // Loads are still refused at this point, so a second attempt would appear as "LoadScene"; the
    // kept scene is submitted directly instead.
    EXPECT_EQ(state.calls, (Strings{"SubmitScene true"}));
}

TEST_F(ImeCandidateRoads, CandidateChangeFromANodeWithoutAnInputMethodPartIsIgnored) {
    EXPECT_TRUE(run("ImeCandidate.Show", &requester));
    finishLoading();
    changeCandidates({L"x", L"y"}, 0);
    MGroup plain("Plain");
    // An MGroup without the interface and a null source are both accepted as commands, yet the
    // earlier rows and "1/2" (selection 0 of two) stay.
    EXPECT_TRUE(run("ImeCandidate.CandidateChange", &plain));
    EXPECT_TRUE(run("ImeCandidate.CandidateChange", nullptr));
    EXPECT_EQ(scene()->GetListBox()->GetNumberOfRows(), 2u);
    EXPECT_EQ(scene()->GetStatus()->GetText(), QXString<char>("1/2"));
}

TEST_F(ImeCandidateRoads, InstalledInputMethodHearsPagingAndChoices) {
    RecordingIme ime;
    AIme::SetIme(&ime);
    // Uninstalls on every way out, a failed ASSERT included. Declared after ime, it is destroyed
    // first, so the global pointer never outlives the object; ImeCandidateNoInputMethod also
    // relies on none being left installed.
    struct Uninstall {
        ~Uninstall() { AIme::SetIme(nullptr); }
    } uninstall;
    // Shows that the input method is really reached: the null event is passed to it and its true
    // comes back.
    EXPECT_TRUE(edit.HandleImeEvent(nullptr));
    state.focus = &edit;
    EXPECT_TRUE(run("ImeCandidate.Show", &requester));
    finishLoading();
    // Drops the HandleEvent above and whatever Show and the load reported, so that the next
    // comparison covers the candidate change alone.
    ime.calls.clear();
    // The list shows 10 whole rows of 18 in 180: the input method's page of 12 is corrected; the first
    // visible row agrees (0).
    MImeScreenComponent::CandidateInfo info;
    for (int i = 0; i < 12; ++i)
        info.m_candidates.emplace_back(L"c");
    info.m_selected = 2;
    info.m_visibleCount = 12;
    edit.ChangeCandidate(info);
    EXPECT_TRUE(run("ImeCandidate.CandidateChange", &edit));
    // Asked from the list box rather than written as a number, so the expectation follows the
    // layout. The exact list also proves that no SetPageStart is sent.
    const unsigned fits = scene()->GetListBox()->GetNumberVisibleRowsNoUpdate(true);
    EXPECT_EQ(ime.calls, (Strings{"SetPageSize " + std::to_string(fits)}));
    ime.calls.clear();
    state.calls.clear();
    // Row 5 differs from the selection of 2 that came with the candidates, so the reported index
    // must come from the list. Selecting and clicking together yield a single SelectCandidate, and
    // the click gives the focus back to the edit.
    scene()->GetListBox()->SelectItem(5);
    INotificationMsg click(UIListBox::MouseClickReason(), *scene()->GetListBox());
    scene()->GetListBox()->NotifyListeners(click);
    EXPECT_EQ(ime.calls, (Strings{"SelectCandidate 5"}));
    EXPECT_EQ(state.calls, (Strings{"SetFocus edit true"}));
}

// Runs without the fixture. With no input method installed, an event is reported as not handled,
// while the part still keeps its own open state and candidates and gives them back on request.
TEST(ImeCandidateNoInputMethod, NoneIsInstalledAndEventsAreDropped) {
    EXPECT_EQ(AIme::GetIme(), nullptr);
    struct Part : MImeScreenComponent {} part;
    EXPECT_FALSE(part.HandleImeEvent(nullptr));
    part.OpenCandidate();
    EXPECT_TRUE(part.IsCandidateOpen());
    MImeScreenComponent::CandidateInfo info;
    info.m_candidates.emplace_back(L"k");
    info.m_selected = 0;
    part.ChangeCandidate(info);
    MImeScreenComponent::CandidateInfo out;
    part.GetCurrentCandidates(out);
    EXPECT_EQ(out.m_candidates.size(), 1u);
}

// An edit's candidate hooks go through the runtime to the tool it makes from the registered module. No scene
// file is installed here: the load cannot start (logged), the candidates wait as pending, Hide terminates.
TEST_F(ImeCandidateRoads, EditHooksReachTheToolThroughTheRuntime) {
    testsupport::LogCapture log;
    // A real runtime with its own tool; of the fixture, this test uses the requesting scene, not
    // the tool made in SetUp.
    IRuntime runtime;
    IExtensionMgr manager(&runtime);
    manager.RegisterExtensionsLinked(ImeCandidateModule);
    runtime.SetExtensionMgr(&manager);
    auto* field = new UISingleLineEdit("Field");
    requester.InsertChild(field, -1);
    // Ties the field to the requesting scene, which the tool must then find from the field that
    // sent the command.
    field->RegisterWithFileBase(&requester);
    field->OpenCandidate();
    EXPECT_TRUE(field->IsCandidateOpen());
    // The cast covers two failures at once: no tool running under that name, and a tool of another
    // type.
    auto* made = dynamic_cast<ImeCandidateTool*>(runtime.isToolRunning("ImeCandidate"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRequestingScene(), &requester);
    ASSERT_NE(made->GetCandidateScene(), nullptr);
    EXPECT_EQ(log.matching("Loading Failed for ImeCandidate scene named: ImeCandidateScene").size(), 1u);
    MImeScreenComponent::CandidateInfo info;
    info.m_candidates = {QXString<wchar_t>(L"p"), QXString<wchar_t>(L"q")};
    field->ChangeCandidate(info);
    EXPECT_EQ(made->GetCandidateScene()->GetPending().size(), 2u);
    field->CloseCandidate();
    EXPECT_FALSE(field->IsCandidateOpen());
    EXPECT_EQ(made->GetRequestingScene(), nullptr);
    EXPECT_EQ(made->IsShown(), 0);
    // The order matters: tools are closed while the manager that made them is still attached, then
    // the runtime lets go of the manager, which is destroyed before it because it was declared
    // later.
    runtime.CloseTools();
    runtime.SetExtensionMgr(nullptr);
}

// With the runtime's own calls and the scene file (as the build writes it) in a file-system store: Show reads
// the file into the tool's scene object without a load error (the loader keeps its window and form), the
// runtime's ready list announces it loaded, the scene submits itself (it runs) and shows the candidates that
// came meanwhile; Hide terminates it.
TEST_F(ImeCandidateRoads, RealRuntimeLoadsRunsAndFillsTheSceneFromAStore) {
    testsupport::ScopedValue packFiles(NetApp::sm_usePackFiles, false);
    testsupport::ScopedTempDir dir;
    std::string relative = IScene::FileNameOf("Utils", "ImeCandidateScene").c_str();
    // The scene's file name has backslashes, which are ordinary characters in a POSIX file name;
    // as slashes they give real folders. The folder to make is the part before the last slash.
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    ASSERT_EQ(system(("mkdir -p " + dir / relative.substr(0, relative.rfind('/'))).c_str()), 0);
    // The length is passed along because the scene is binary: built from a pointer alone, the
    // string would end at the first zero byte.
    testsupport::writeFile(dir / relative,
                           std::string(reinterpret_cast<const char*>(sceneBytes.data()), sceneBytes.size()));
    CountedPointer<AssetStore> store(new ASFileSystem(QXString<char>(dir.path().c_str()), 0));
    AssetStoreMgr::registerStore("imeScenes", store.get());
    AssetStoreMgr::StoreConfig config;
    AssetStoreMgr::registerPath("default", "imeScenes", config);
    {
        // This block ends the tool, then the runtime, before the store they read from is
        // unregistered.
        testsupport::LogCapture log;
        IRuntime runtime;
        ImeCandidateTool real(&runtime, &ImeCandidateToolModule::ImeCandidateDesc(), &ImeCandidateModule);
        ICommandSGRoutedRequest show("ImeCandidate.Show", &requester);
        EXPECT_TRUE(real.OnRun(&show));
        ImeCandidateScene* scene = real.GetCandidateScene();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->GetResourceState(), 6);
        EXPECT_TRUE(log.matching("Loading Failed").empty());
        EXPECT_TRUE(log.matching("Corrupt Scene").empty());
        MImeScreenComponent::CandidateInfo info;
        info.m_candidates = {QXString<wchar_t>(L"left"), QXString<wchar_t>(L"right")};
        info.m_selected = 1;
        // Sent after the file is read but before the ready list announces it, so these candidates
        // take the waiting path; processReadyList then brings them into the list.
        edit.ChangeCandidate(info);
        ICommandSGRoutedRequest change("ImeCandidate.CandidateChange", &edit);
        EXPECT_TRUE(real.OnRun(&change));
        runtime.processReadyList();
        EXPECT_TRUE(runtime.IsRunning(scene));
        ASSERT_NE(scene->GetListBox(), nullptr);
        ASSERT_NE(scene->GetStatus(), nullptr);
        EXPECT_EQ(scene->GetListBox()->GetNumberOfRows(), 2u);
        EXPECT_EQ(scene->GetListBox()->GetSelectedRow(), 1);
        EXPECT_EQ(scene->GetStatus()->GetText(), QXString<char>("2/2"));
        ICommandSGRoutedRequest hide("ImeCandidate.Hide", &requester);
        EXPECT_TRUE(real.OnRun(&hide));
        EXPECT_FALSE(runtime.IsRunning(scene));
        EXPECT_EQ(real.IsShown(), 0);
    }
    // The registrations are global and would reach later tests; they are undone in reverse order,
    // the path before the store it names.
    AssetStoreMgr::unregisterPath("default");
    AssetStoreMgr::unregisterStore(store.get());
}

TEST(ImeCandidateModuleTool, CreatesTheCandidateTool) {
    IExtensionMgr manager(nullptr);
    // The result is the number of extensions registered, one for this module. A null runtime is
    // enough here, since the tool is made but gets no command.
    EXPECT_EQ(manager.RegisterExtensionsLinked(ImeCandidateModule), 1);
    // The caller owns the created tool, hence the unique_ptr; a new tool must report itself as not
    // shown.
    std::unique_ptr<ITool> tool(manager.CreateExtObj("ImeCandidate"));
    ASSERT_NE(dynamic_cast<ImeCandidateTool*>(tool.get()), nullptr);
    EXPECT_EQ(tool->GetName(), QXString<char>("ImeCandidate"));
    EXPECT_EQ(dynamic_cast<ImeCandidateTool*>(tool.get())->IsShown(), 0);
}

} // namespace imecandidatetooltest
