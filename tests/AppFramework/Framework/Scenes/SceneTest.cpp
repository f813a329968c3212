// Scenes: the scene's own record (checked against an independent Python decoder, old and new format
// branches, truncation), a whole scene file written and read back, the handler names, cursors, parts and the
// deferred deletion of nodes.
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/Runtime/ICommandSGRoutedRequest.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"
#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "Interp/Api/ScriptObjects.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Values/IException.h"

namespace scenetest {

// Writes two lowercase digits per byte, high half first. The loop variable is an unsigned char, so
// a byte such as 0xFE shifts to 15 and gives "fe"; with a signed char the index into the digits
// could be negative.
std::string toHex(const ByteString& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The inverse of toHex. An empty text gives no bytes, and the bound i + 1 < size drops a last
// digit that has no partner. std::stoi throws when a pair does not start with a hex digit, so
// unexpected output from the Python script ends the test with an exception.
ByteString fromHex(const std::string& hex) {
    ByteString bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Runs the Python script with the given arguments and returns what it printed. Trailing line ends
// are cut so that callers can compare the text directly or pass it to fromHex, where a leftover
// line end would be taken for part of the data.
std::string reference(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     testsupport::dataPath("AppFramework/Framework/scene_record.py")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = testsupport::runProgram(argv);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The form in which versions are passed to the Python script and shown in failure messages:
// 0x9003F becomes "0x9003f", lowercase and without padding.
std::string hexVersion(uint32_t version) {
    std::ostringstream text;
    text << "0x" << std::hex << version;
    return text.str();
}

// Gives the bytes of the scene's own record alone, without the file header and nodes that
// IScene::Write deals with. The buffer is returned by value because the storage ends with the
// function.
ByteString writtenRecord(const IScene& scene) {
    MemStorage out(true);
    scene.WriteSceneRecord(out);
    return out.m_buffer;
}

// Every handler name set to "<property>Custom".
void setCustomNames(IScene& scene) {
    // Delegate values run from 0 to kDelegateCount - 1 and also index DelegateTable. Because each
    // name is built from its own property, a name that lands under another delegate shows up in
    // the comparisons.
    for (int i = 0; i < IScene::kDelegateCount; ++i)
        scene.SetDelegateName(IScene::Delegate(i),
                              QXString<char>(IScene::DelegateTable()[i].property) + "Custom");
}

class Scene : public ::testing::Test {
protected:
    // Runs after the local scenes of the test body are destroyed but before m_factory is, and
    // clears the shared list of file bases so that one test leaves nothing in it for the next.
    void TearDown() override { FileBase::RemoveAllFileBases(); }
    ISceneGraphFactory m_factory; // registers the node classes, as the runtime does at start-up
};

// Checks the writer against a decoder written separately. A round trip through the C++ reader
// alone would miss a mistake that the writer and the reader share.
TEST_F(Scene, RecordAgreesWithIndependentDecoder) {
    struct Case {
        uint32_t timeout;
        uint8_t strategy;
    };
    // The compact-integer boundaries: one byte, the 16-bit form, the 32-bit form.
    const Case cases[] = {{0, 0}, {253, 1}, {254, 2}, {65534, 3}, {65535, 255}, {0xFFFFFFFFu, 7}};
    for (const Case& c : cases) {
        IScene scene;
        scene.SetInactivityTimeout(c.timeout);
        scene.SetPreferredUpdateStrategy(c.strategy);
        const std::string hex = toHex(writtenRecord(scene));
        // The script's whole output is compared, for example "timeout=253 strategy=1" for the
        // second case. std::to_string promotes the strategy byte to an int, so 255 appears as a
        // number and not as a character.
        EXPECT_EQ(reference({"decode", hexVersion(NodeProps::kCurrentFormatVersion), hex}),
                  "timeout=" + std::to_string(c.timeout) + " strategy=" + std::to_string(c.strategy))
            << hex;
    }
}

// The opposite direction: Python encodes a record for a given version and the scene reads it. Each
// case states whether that version stores a strategy byte and whether reading it brings in the old
// fixed handler names.
TEST_F(Scene, RecordOfEachFormatBranchReads) {
    struct Case {
        uint32_t version;
        bool strategyByte;
        bool legacyNames;
    };
    // The versions sit on both sides of each format change: 0x9001F and 0x90020 for the strategy
    // byte, 0x9003F and 0x90040 for the handler names. The current version must behave like
    // 0x90040.
    const Case cases[] = {{0x9001F, false, true},
                          {0x90020, true, true},
                          {0x9003F, true, true},
                          {0x90040, true, false},
                          {NodeProps::kCurrentFormatVersion, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(hexVersion(c.version));
        // 70000 is above 65535, so the timeout takes the 32-bit form of the compact integer.
        const ByteString bytes = fromHex(reference({"encode", hexVersion(c.version), "70000", "5"}));
        IScene scene;
        scene.SetPreferredUpdateStrategy(9); // an old file replaces it with 0
        setCustomNames(scene);
        // This handler has its own setter and is not reached by the loop over the delegate table,
        // so it gets its own name here and its own check below.
        scene.SetOnUpdateTraversalDelegate("MineUpdate");
        MemStorage in(bytes, false);
        scene.ReadSceneRecord(in, c.version);
        EXPECT_EQ(in.Tell(), bytes.size()) << "the record is read to its end and no further";
        EXPECT_EQ(scene.GetInactivityTimeout(), 70000u);
        EXPECT_EQ(scene.GetPreferredUpdateStrategy(), c.strategyByte ? 5 : 0);
        for (int i = 0; i < IScene::kDelegateCount; ++i) {
            const IScene::DelegateInfo& info = IScene::DelegateTable()[i];
            const QXString<char> custom = QXString<char>(info.property) + "Custom";
            // Reading an old file replaces only the names that have a legacy name in the table. A
            // delegate whose legacyName is null keeps its custom name, even in the versions before
            // 0x90040.
            const bool takesLegacy = c.legacyNames && info.legacyName != nullptr;
            EXPECT_EQ(scene.GetDelegateName(IScene::Delegate(i)), takesLegacy ? info.legacyName : custom)
                << info.property;
        }
        EXPECT_EQ(scene.GetOnUpdateTraversalDelegate(), c.legacyNames ? "OnUpdateTraversal" : "MineUpdate");
    }
    // The historical names themselves, spot-checked by property.
    IScene old;
    // Starts from a scene without custom names, so every name found below comes from reading the
    // old record. The audio handler has no historical name and therefore stays empty.
    MemStorage in(fromHex(reference({"encode", "0x9003f", "0", "0"})), false);
    old.ReadSceneRecord(in, 0x9003F);
    EXPECT_EQ(old.GetDelegateName(IScene::kOnSceneRestart), "restart");
    EXPECT_EQ(old.GetDelegateName(IScene::kOnSceneEnter), "OnEnter");
    EXPECT_EQ(old.GetDelegateName(IScene::kOnEnableInput), "enableInput");
    EXPECT_EQ(old.GetDelegateName(IScene::kOnUIButtonPressed), "OnButtonPressed");
    EXPECT_EQ(old.GetDelegateName(IScene::kOnUIIme), "OnIme");
    EXPECT_TRUE(old.GetDelegateName(IScene::kOnAudioTrackPlayed).empty());
}

// Cuts the record at every length from 0 to one byte short. The three timeouts select the
// one-byte, 16-bit and 32-bit forms, so cuts also fall inside the longer integers.
TEST_F(Scene, TruncatedRecordIsRefused) {
    for (uint32_t version : {0x9001Fu, 0x90020u, NodeProps::kCurrentFormatVersion}) {
        for (const char* timeout : {"12", "1000", "100000"}) {
            const ByteString whole = fromHex(reference({"encode", hexVersion(version), timeout, "1"}));
            for (size_t cut = 0; cut < whole.size(); ++cut) {
                // A new scene for each cut, so that the timeout of 0 checked below is the
                // untouched default and not left over from an earlier pass.
                IScene scene;
                MemStorage in(whole.substr(0, cut), false);
                EXPECT_THROW(scene.ReadSceneRecord(in, version), IException)
                    << hexVersion(version) << " timeout " << timeout << " cut at " << cut;
                // A reader that stored the timeout before finding the strategy byte missing would
                // fail here: values may be taken over only once the whole record has been read.
                EXPECT_EQ(scene.GetInactivityTimeout(), 0u) << "nothing is taken from a short record";
            }
        }
    }
}

// Follows the scene through Write and Read, where the handler names travel as well as the record.
// The second scene starts with a different name and one preset handler, to tell what the file
// brings from what was there before.
TEST_F(Scene, WholeFileKeepsRecordAndHandlerNames) {
    IScene scene("Lesson1");
    scene.SetInactivityTimeout(90000);
    scene.SetPreferredUpdateStrategy(2);
    setCustomNames(scene);
    scene.SetDelegateName(IScene::kOnUIIme, QXString<char>()); // an empty name is not stored
    MemStorage out(true);
    scene.Write(out);
    EXPECT_EQ(scene.GetOpenFile(), nullptr) << "writing releases the file layer";

    MemStorage in(out.m_buffer, false);
    {
        // Opens the header with the signature expected of a scene file. The inner block ends this
        // object before the same storage is used again.
        KeyAssetFile header(in, 0, KeyAssetFile::kSceneRuntime); // a scene file, not a plain graph
    }
    // The header has been read from this storage, so the position goes back to the start before
    // the scene reads the file from its beginning.
    in.Seek(0, IFile::SeekStart);
    IScene back("Other");
    // Set before reading on purpose. If Read cleared the names that the file does not hold, this
    // one would come back empty.
    back.SetDelegateName(IScene::kOnUIIme, "kept");
    // The scene is passed as its own file, being both the file layer and the root of what is read.
    back.Read(&back, in);
    EXPECT_EQ(back.GetOpenFile(), nullptr) << "reading releases the file layer";
    EXPECT_EQ(back.GetInactivityTimeout(), 90000u);
    EXPECT_EQ(back.GetPreferredUpdateStrategy(), 2);
    for (int i = 0; i < IScene::kDelegateCount; ++i) {
        if (i == IScene::kOnUIIme)
            continue;
        EXPECT_EQ(back.GetDelegateName(IScene::Delegate(i)), scene.GetDelegateName(IScene::Delegate(i)))
            << IScene::DelegateTable()[i].property;
    }
    EXPECT_EQ(back.GetDelegateName(IScene::kOnUIIme), "kept") << "a missing key leaves the name";

    // A truncated file is refused.
    MemStorage shortIn(out.m_buffer.substr(0, out.m_buffer.size() - 1), false);
    IScene refused;
    EXPECT_THROW(refused.Read(&refused, shortIn), IException);
    // Read left by an exception, so the test ends the file access itself before the scene is
    // destroyed.
    refused.IOFinished();
}

TEST_F(Scene, ClassMakesScenes) {
    auto* made = static_cast<ISceneGNode*>(NodeClasses::IScene.CreateObject());
    ASSERT_NE(made, nullptr);
    // The static_cast above proves nothing about the object's real type. The dynamic_cast checks
    // that the class really makes an IScene and not some other node.
    auto* scene = dynamic_cast<IScene*>(made);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(*scene->GetName(), "Scene");
    EXPECT_EQ(&scene->GetClassInfoV(), &NodeClasses::IScene);
    EXPECT_EQ(scene->GetClassInfoV().m_typeID, 22);
    EXPECT_EQ(scene->GetSigType(), KeyAssetFile::kSceneRuntime);
    // The created scene belongs to the caller and was never inserted anywhere, so the test deletes
    // it, through the base class pointer.
    delete made;
}

TEST_F(Scene, UIEventHandlerNames) {
    IScene scene;
    setCustomNames(scene);
    // Maps UI event types to the delegates that handle them. Number 5 is left out because it has
    // no handler, which the second loop checks.
    const std::map<int, IScene::Delegate> named = {
        {0, IScene::kOnUIButtonPressed}, {1, IScene::kOnUIButtonReleased},
        {2, IScene::kOnUIPointerMoved},  {3, IScene::kOnUIKeyboardChar},
        {4, IScene::kOnUIIme},           {6, IScene::kOnUIBrowseOver},
        {7, IScene::kOnUIBrowseEnter},   {8, IScene::kOnUIBrowseLeave}};
    for (const auto& [type, which] : named)
        EXPECT_EQ(scene.GetUIEventDelegateName(type), scene.GetDelegateName(which)) << type;
    // Covers a negative type, the gap at 5 and several values above 8. Every delegate has a name
    // at this point, so an empty answer means that the type has no handler, not that a handler is
    // unset.
    for (int type : {-1, 5, 9, 10, 11, 12, 18, 19})
        EXPECT_TRUE(scene.GetUIEventDelegateName(type).empty()) << type;
}

// The cursor depends on the mode and on whether input is taken: mode 1 shows cursor 4, modes 0 and
// 2 show cursor 1, and disabled input shows 4 even in mode 2.
TEST_F(Scene, ModeCursorAndCopies) {
    IScene scene("Original");
    EXPECT_EQ(scene.OnSetCursor(), 1);
    scene.SetSceneMode(1);
    EXPECT_EQ(scene.OnSetCursor(), 4);
    scene.SetSceneMode(2);
    EXPECT_EQ(scene.OnSetCursor(), 1);
    scene.SetInputEnabled(false);
    EXPECT_EQ(scene.OnSetCursor(), 4) << "a scene that takes no input shows cursor 4";
    scene.SetInputEnabled(true);

    scene.SetSceneMode(1);
    scene.SetInactivityTimeout(1234);
    scene.SetPreferredUpdateStrategy(3);
    scene.SetDelegateName(IScene::kOnSceneStart, "Go");
    // Only the pointer value matters here, to see that copies do not take it over. It must not be
    // used as a component, and it is set back to null at the end, before the scene is destroyed.
    scene.SetCustomMouse(reinterpret_cast<UIScreenComponent*>(&scene));
    IScene copy(scene);
    EXPECT_EQ(copy.GetSceneMode(), 0) << "a copy starts in mode 0 (its cursor is copied)";
    EXPECT_EQ(copy.GetInactivityTimeout(), 1234u);
    EXPECT_EQ(copy.GetPreferredUpdateStrategy(), 3);
    EXPECT_EQ(copy.GetDelegateName(IScene::kOnSceneStart), "Go");
    EXPECT_EQ(copy.GetCustomMouse(), nullptr);
    // Mode 0 normally shows cursor 1. The copy shows 4 because the cursor is a stored value that
    // came from the original in mode 1; it is not worked out from the mode at each call.
    EXPECT_EQ(copy.OnSetCursor(), 4);

    IScene assigned;
    // Assignment must follow the same rules as the copy constructor: settings and names are taken
    // over, while the mode and the custom mouse are not.
    assigned = scene;
    EXPECT_EQ(assigned.GetSceneMode(), 0);
    EXPECT_EQ(assigned.GetCustomMouse(), nullptr);
    EXPECT_EQ(assigned.GetDelegateName(IScene::kOnSceneStart), "Go");
    scene.SetCustomMouse(nullptr);
}

// Looks up the view group by the name "ViewGroup", then the main viewer inside it. Both give null
// while there is nothing to find, and a view group without children has no main viewer.
TEST_F(Scene, ViewGroupAndMainViewer) {
    IScene scene;
    EXPECT_EQ(scene.GetViewGroup(), nullptr);
    EXPECT_EQ(scene.GetMainViewer(), nullptr);
    auto* view = new MGroup("ViewGroup");
    scene.InsertChild(view, -1);
    EXPECT_EQ(scene.GetViewGroup(), view);
    EXPECT_EQ(scene.GetMainViewer(), nullptr);
    auto* first = new MGroup("Viewer");
    view->InsertChild(first, -1);
    // A later child does not replace the main viewer found before.
    view->InsertChild(new MGroup("Second"), -1);
    EXPECT_EQ(scene.GetMainViewer(), first);
    // Only a direct child counts.
    IScene deeper;
    auto* holder = new MGroup("Holder");
    deeper.InsertChild(holder, -1);
    holder->InsertChild(new MGroup("ViewGroup"), -1);
    EXPECT_EQ(deeper.GetViewGroup(), nullptr);
}

// A node that counts its destruction.
class CountedNode : public MGroup {
public:
    // Keeps a reference to the test's counter, so the counter must still exist when the node is
    // destroyed.
    explicit CountedNode(int& destroyed) : MGroup("Counted"), m_destroyed(destroyed) {}
    ~CountedNode() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

// A notification message needs a sender. This one ignores listeners, because the tests hand the
// message to the scene directly.
class QuietSender : public ANotificationSender {
public:
    void AddListener(const INotificationReason&, ANotifyMethod*, bool) override {}
    void RemoveListener(const INotificationReason&, ANotifyMethod*) override {}
};

class PurgingHost : public NodeRuntimeHost {
public:
    // The script calls do nothing here. The hosts further down derive from this class and override
    // just the calls they want to observe.
    bool HasMethod(const QXString<char>*, const FileBase*) override { return false; }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const char*, IVariant, bool) override {
        return {};
    }
    IVariant InvokeMethod(const QXString<char>*, const FileBase*, const std::vector<IVariant>&,
                          bool) override {
        return {};
    }
    void NodeInputDisabled(ISceneGNode*) override {}
    bool IsPurgingScenes() override { return m_purging; }
    // Off by default, so that scenes defer their deletions as usual. Only the test of purging
    // turns it on.
    bool m_purging = false;
};

// DeleteNode puts a node on a waiting list, and the pre-render notification empties that list. The
// counter shows when each node really goes: 1 after the notification, 2 after the scene's end, 3
// during a purge.
TEST_F(Scene, DeletedNodesWaitForPreRender) {
    int destroyed = 0;
    QuietSender sender;
    {
        // The inner block lets the scene end while a node is still waiting, which is the second
        // way in which nodes are destroyed.
        IScene scene;
        auto* node = new CountedNode(destroyed);
        scene.DeleteNode(node);
        scene.DeleteNode(node); // twice: kept once, destroyed once
        EXPECT_EQ(scene.DeletedNodeCount(), 1u);
        EXPECT_EQ(destroyed, 0);

        const INotificationReason other("PostRender");
        INotificationMsg ignored(other, sender);
        scene.OnNotify(ignored);
        EXPECT_EQ(destroyed, 0) << "other notifications leave the nodes waiting";

        INotificationMsg preRender(IScene::PreRenderToken(), sender);
        scene.OnNotify(preRender);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(scene.DeletedNodeCount(), 0u);

        scene.DeleteNode(new CountedNode(destroyed)); // still waiting when the scene goes
    }
    EXPECT_EQ(destroyed, 2) << "the scene destroys the nodes still waiting";

    PurgingHost host;
    host.m_purging = true;
    // The host is installed for the whole process, so it is taken out again before it goes out of
    // scope. Otherwise later tests would call a destroyed object.
    NodeRuntimeHost::install(&host);
    IScene scene;
    scene.DeleteNode(new CountedNode(destroyed));
    EXPECT_EQ(destroyed, 3) << "while scenes are purged a node goes at once";
    EXPECT_EQ(scene.DeletedNodeCount(), 0u);
    NodeRuntimeHost::install(nullptr);
}

} // namespace scenetest

namespace scenetest {

// A runtime that records the script calls of scenes.
class RecordingHost : public PurgingHost {
public:
    // Writes the call as name(text,value), leaving out the text and its comma when the text is
    // null. A call without a value shows 0, so a parameter change of "Level" reads
    // OnParamChangeCustom(Level,0).
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const char* text, IVariant value,
                          bool) override {
        m_calls.push_back(*name + "(" + (text != nullptr ? QXString<char>(text) + "," : QXString<char>()) +
                          QXString<char>(std::to_string(value.toInt32()).c_str()) + ")");
        return {};
    }
    // Uses square brackets, unlike the overload above, so that the expected list also shows which
    // of the two overloads the scene called.
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& params,
                          bool) override {
        QXString<char> call = *name + "[";
        for (const IVariant& p : params)
            call += QXString<char>(p.toBool() ? "true" : "false");
        m_calls.push_back(call + "]");
        return {};
    }
    std::vector<QXString<char>> m_calls;
};

// A scene whose script object exists (the script machine is not needed to hold a handle).
class ScriptedScene : public IScene {
public:
    // Sets the handle directly. A value other than 0 makes the scene believe that it has a script
    // object, and 0 means that it has none.
    explicit ScriptedScene(int handle) { m_scriptObject = handle; }
    void setCommandHandler(const char* name) { m_onCommandDelegate = name; }
    // Runs before the destructor of IScene, which then finds no script object to deal with. The
    // handle was made up by the test and was never given out by a script machine.
    ~ScriptedScene() override { m_scriptObject = 0; }
};

// A handler reaches the script only if the scene has a script object and the handler has a name.
// The expected list is compared as a whole, so a call that should not have happened fails the test
// too.
TEST_F(Scene, HandlersCallTheScriptThroughTheRuntime) {
    RecordingHost host;
    NodeRuntimeHost::install(&host);
    ScriptedScene scene(7);
    setCustomNames(scene);
    scene.CallSceneHandler(IScene::kOnSceneEnter);
    scene.CallSceneHandler(IScene::kOnSceneStart);
    scene.CallSceneHandler(IScene::kOnSceneExit);
    scene.OnParamChange("Level");
    scene.OnPreempted(true);
    scene.OnEnableInput(false);
    scene.OnSystemNotification(3); // not active: nothing
    scene.SetDelegateName(IScene::kOnPreempted, QXString<char>());
    scene.OnPreempted(false); // empty name: nothing
    const std::vector<QXString<char>> expected = {"OnSceneEnterCustom(0)",   "OnSceneStartCustom(0)",
                                                  "OnSceneExitCustom(0)",    "OnParamChangeCustom(Level,0)",
                                                  "OnPreemptedCustom[true]", "OnEnableInputCustom[false]"};
    EXPECT_EQ(host.m_calls, expected);

    host.m_calls.clear();
    // The names are set here as well, so the missing script object is the only thing that can stop
    // the calls.
    IScene unscripted;
    setCustomNames(unscripted);
    unscripted.CallSceneHandler(IScene::kOnSceneEnter);
    unscripted.OnEnableInput(true);
    unscripted.OnParamChange("x");
    EXPECT_TRUE(host.m_calls.empty()) << "nothing is called without a script object";
    NodeRuntimeHost::install(nullptr);
}

// An animator that records the scene time it is given.
class TimeRecorder : public Animator {
public:
    // The vector belongs to the test, and each Update appends one entry to it. The animator never
    // reports itself finished, so it stays in the list until the scene discards it.
    explicit TimeRecorder(std::vector<float>& seen) : m_seen(seen) {}
    bool Update(float seconds) override {
        m_seen.push_back(seconds);
        return false;
    }
    bool IsFinished() override { return false; }
    void OnFinished(bool, bool) override {}
    bool DoesReferenceNode(const ISceneGNode*) override { return false; }
    int GetID() const override { return 0; }
    ISceneGNode* GetOwnerNode() const override { return nullptr; }

private:
    std::vector<float>& m_seen;
};

// Kept at namespace scope because the clock is installed as a plain function pointer, which cannot
// carry any state of its own.
int64_t g_sceneReferenceMs = 0;
int64_t sceneReferenceNow() {
    return g_sceneReferenceMs;
}

// Installs the fixed reference clock above for one test.
struct SceneReferenceClock {
    // The time is set before the clock is installed, so that the first reading already gives the
    // chosen start.
    explicit SceneReferenceClock(int64_t start) {
        g_sceneReferenceMs = start;
        ISimulationTime::SetReferenceClock(&sceneReferenceNow);
    }
    // Removes the test clock even when the test leaves early, so that later tests do not read a
    // frozen time.
    ~SceneReferenceClock() { ISimulationTime::SetReferenceClock(nullptr); }
};

TEST_F(Scene, SimulationDrivesAnimatorsAndPausesNest) {
    SceneReferenceClock reference(10000);
    IScene scene;
    std::vector<float> seen;
    scene.AddAnimator(new TimeRecorder(seen));
    scene.UpdateSimulation(10000);
    scene.UpdateSimulation(11500);
    // The reference clock moves 40 ms past the last frame before the pause. That time has been
    // played but no frame has shown it yet, so it must be carried over to the next running step.
    g_sceneReferenceMs = 11540;
    EXPECT_TRUE(scene.Pause(true));
    // Stop counts as a second pause, and Play below takes back just one of the two, as Resume
    // does. The scene runs again only when both are undone.
    EXPECT_TRUE(scene.Stop());
    EXPECT_TRUE(scene.IsPaused());
    // A frame during a pause still calls the animators, but with the time unchanged: the third
    // entry repeats 1.501 seconds, without the 40 ms.
    scene.UpdateSimulation(20000);
    g_sceneReferenceMs = 20000;
    EXPECT_TRUE(scene.Play(0));
    EXPECT_TRUE(scene.IsPaused()) << "two pauses need two resumes";
    EXPECT_TRUE(scene.Resume(false, 0));
    EXPECT_TRUE(scene.IsPlaying());
    scene.UpdateSimulation(20250);
    int ms = -1;
    scene.GetSimulationTime(ms);
    EXPECT_EQ(ms, 1791) << "1 ms first step, 1500, then the 40 ms before the pause and 250 after it";
    // Compared exactly, so each time must be the whole milliseconds divided by 1000.0f.
    EXPECT_EQ(seen, (std::vector<float>{1 / 1000.0f, 1501 / 1000.0f, 1501 / 1000.0f, 1791 / 1000.0f}));

    // The time-scale setting is the clock's rate.
    scene.SetTimeScaleFactor(2.0f);
    // 100 ms of reference time at rate 2 add 200 ms: 1791 + 200 = 1991.
    scene.UpdateSimulation(20350);
    scene.GetSimulationTime(ms);
    EXPECT_EQ(ms, 1991);

    // A rewind restarts the clock; the next frame starts again with one millisecond. Its deactivation
    // discards the animators.
    EXPECT_TRUE(scene.Rewind());
    scene.GetSimulationTime(ms);
    EXPECT_EQ(ms, 0);
    scene.UpdateTraversal(IUpdateContext());
    scene.GetSimulationTime(ms);
    EXPECT_EQ(ms, 1);
    // Four entries from before and one from the frame at 20350. The frame after the rewind adds
    // none, because the animators are already gone.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(scene.GetAnimatorList().size(), 0u);
}

TEST_F(Scene, DeletingANodeDropsItsAnimators) {
    IScene scene;
    int destroyed = 0;
    auto* node = new CountedNode(destroyed);
    // Matches by pointer alone. The animator made with null refers to no real node, so it must
    // survive the deletion of the counted node.
    class Follows : public Animator {
    public:
        explicit Follows(const ISceneGNode* n) : m_node(n) {}
        bool Update(float) override { return false; }
        bool IsFinished() override { return false; }
        void OnFinished(bool, bool) override {}
        bool DoesReferenceNode(const ISceneGNode* n) override { return n == m_node; }
        int GetID() const override { return 0; }
        ISceneGNode* GetOwnerNode() const override { return nullptr; }
        const ISceneGNode* m_node;
    };
    scene.AddAnimator(new Follows(node));
    scene.AddAnimator(new Follows(nullptr));
    // Ends the animators that refer to the node but leaves them in the list; the Update below
    // removes them. The node itself waits until processDeletedNodes.
    scene.DeleteNode(node);
    EXPECT_EQ(scene.GetAnimatorList().size(), 2u) << "the ended animator goes at the next update";
    scene.GetAnimatorList().Update(1.0f);
    EXPECT_EQ(scene.GetAnimatorList().size(), 1u);
    // Destroys the node while the counter still exists. The counter is declared after the scene
    // and so ends before it, which means the node must not be left for the scene's destructor.
    scene.processDeletedNodes();
    EXPECT_EQ(destroyed, 1);
}

} // namespace scenetest

namespace scenetest {

// Set takes properties from the front of a run and returns how many it used. Some belong to the
// scene itself and others to its base group, and both must work through the same calls.
TEST_F(Scene, OwnPropertiesThenTheGroups) {
    IScene scene;
    scene.SetVersion(12);
    scene.SetOnUpdateTraversalDelegate("Tick");
    // StageSize carries the width and must be followed by its height, so these two are taken
    // together. The single width after them then replaces 1024 with 640 and leaves the height at
    // 768.
    std::vector<IProperty> run = {
        {nullptr, &g_PropDef_InactivityTimeout, IVariant(int32_t(45000))},
        {nullptr, &g_PropDef_PreferredUpdateStrategy, IVariant(int32_t(3))},
        {nullptr, &g_PropDef_StageSize, IVariant(int32_t(1024))},
        {nullptr, &g_PropDef_StageSizeHeight, IVariant(int32_t(768))},
        {nullptr, &g_PropDef_StageSizeWidth, IVariant(int32_t(640))},
        {nullptr, &g_PropDef_OnSceneEnterDelegate, IVariant(QXString<char>("Hello"))},
        {nullptr, &g_PropDef_OnUIImeDelegate, IVariant(QXString<char>("Ime"))},
    };
    auto it = run.begin();
    auto end = run.end();
    std::vector<unsigned int> taken;
    // Set moves the iterator past what it takes, so this loop ends only if every call takes
    // something. Seven properties go in six calls: 1 + 1 + 2 + 1 + 1 + 1.
    while (it != end)
        taken.push_back(scene.Set(it, end));
    EXPECT_EQ(taken, (std::vector<unsigned int>{1, 1, 2, 1, 1, 1}));
    EXPECT_EQ(scene.GetInactivityTimeout(), 45000u);
    EXPECT_EQ(scene.GetPreferredUpdateStrategy(), 3);
    EXPECT_EQ(scene.GetDesiredStageSize().width, 640);
    EXPECT_EQ(scene.GetDesiredStageSize().height, 768);
    EXPECT_EQ(scene.GetDelegateName(IScene::kOnSceneEnter), "Hello");
    EXPECT_EQ(scene.GetUIEventDelegateName(4), "Ime");

    struct Expect {
        const _data_member_info* info;
        std::vector<int32_t> ints;
        const char* text;
    };
    // Reading mirrors writing: StageSize gives two values, width then height, while
    // StageSizeHeight gives one. The version and "Tick" come from the setters at the top, not from
    // the run.
    const Expect reads[] = {
        {&g_PropDef_InactivityTimeout, {45000}, nullptr},   {&g_PropDef_Version, {12}, nullptr},
        {&g_PropDef_PreferredUpdateStrategy, {3}, nullptr}, {&g_PropDef_StageSize, {640, 768}, nullptr},
        {&g_PropDef_StageSizeHeight, {768}, nullptr},       {&g_PropDef_OnSceneEnterDelegate, {}, "Hello"},
        {&g_PropDef_OnUpdateTraversalDelegate, {}, "Tick"}}; // held by the group
    for (const Expect& e : reads) {
        IPropertyList out;
        const unsigned int n = scene.Get(e.info, out, ISceneGNode::kValueAsHeld);
        // An ASSERT and not an EXPECT, because the list is indexed below and a wrong count would
        // read past its end.
        ASSERT_EQ(n, out.size()) << e.info->name;
        if (e.text != nullptr) {
            ASSERT_EQ(n, 1u) << e.info->name;
            EXPECT_EQ(out[0].value.toString(), e.text);
            continue;
        }
        ASSERT_EQ(n, e.ints.size()) << e.info->name;
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(out[i].value.toInt32(), e.ints[i]) << e.info->name << " " << i;
    }

    // A stage-size run missing its height is not applied.
    std::vector<IProperty> cut = {{nullptr, &g_PropDef_StageSize, IVariant(int32_t(1))}};
    auto cutIt = cut.begin();
    auto cutEnd = cut.end();
    EXPECT_EQ(scene.Set(cutIt, cutEnd), 0u);
    EXPECT_EQ(scene.GetDesiredStageSize().width, 640);
}

} // namespace scenetest

namespace scenetest {

// A runtime whose scripts answer commands with a chosen result, recording the arguments.
class CommandHost : public PurgingHost {
public:
    // Keeps the last name and arguments for the test to inspect, and answers with m_answer, which
    // decides whether the scene counts the command as handled.
    IVariant InvokeMethod(const QXString<char>* name, const FileBase*, const std::vector<IVariant>& params,
                          bool) override {
        m_name = *name;
        m_params = params;
        return IVariant(m_answer);
    }
    void SceneChangedMouseCursors(FileBase* scene) override { m_cursorScenes.push_back(scene); }
    bool m_answer = false;
    QXString<char> m_name;
    std::vector<IVariant> m_params;
    std::vector<FileBase*> m_cursorScenes;
};

TEST_F(Scene, CommandsGoToTheScriptFirst) {
    CommandHost host;
    NodeRuntimeHost::install(&host);
    ScriptedScene scene(3);
    scene.setCommandHandler("HandleCommand");
    MGroup button("Button");
    // The command is split at the dot: the first argument is "Supervisor" and the third is
    // "RunFirstActivity()".
    ICommandSGRoutedRequest request("Supervisor.RunFirstActivity()", &button);
    host.m_answer = true;
    EXPECT_TRUE(scene.OnCommand(request));
    EXPECT_EQ(host.m_name, "HandleCommand");
    ASSERT_EQ(host.m_params.size(), 3u);
    EXPECT_EQ(host.m_params[0].toString(), "Supervisor");
    EXPECT_EQ(host.m_params[2].toString(), "RunFirstActivity()");
    host.m_answer = false;
    EXPECT_FALSE(scene.OnCommand(request)) << "unhandled by the script: the runtime's answer";

    // Handle 0 means no script object, so the handler must not be called although it has a name.
    // The recorded name is cleared first, since the calls above have already filled it.
    ScriptedScene unscripted(0);
    unscripted.setCommandHandler("HandleCommand");
    host.m_name.clear();
    EXPECT_FALSE(unscripted.OnCommand(request));
    EXPECT_TRUE(host.m_name.empty());

    // Just the address is used, to have something other than null to set. The host is told which
    // scene changed its cursor, and the entry is the scene itself.
    scene.SetCustomMouse(reinterpret_cast<UIScreenComponent*>(&button));
    EXPECT_EQ(host.m_cursorScenes, std::vector<FileBase*>{&scene});
    scene.SetCustomMouse(nullptr);
    NodeRuntimeHost::install(nullptr);
}

// A script machine that knows one object's variables.
class VarsMachine : public ScriptObjects {
public:
    int NewObj(const QXString<char>*, bool, const IVariant&) override { return 0; }
    IVariant InvokeMethod(int, const QXString<char>*, const std::vector<IVariant>&, bool) override {
        return {};
    }
    void UnregisterObjref(int) override {}
    // Only handle 5 has variables; for other handles the list is left alone.
    void GetVars(int ref, std::vector<const QXString<char>*>& names, bool) override {
        if (ref == 5)
            names.push_back(UniqueString::Get(QXString<char>("score")));
    }
    // Records each assignment as text with the handle in front, so setting score to 9 on object 5
    // reads "5 score=9".
    void SetField(int ref, const QXString<char>* name, const IVariant& value) override {
        m_set.push_back(std::to_string(ref) + " " + name->c_str() + "=" + std::to_string(value.toInt32()));
    }
    std::vector<std::string> m_set;
};

// A scene with a script object passes its externs through to the script machine. One without
// leaves the list and the machine alone and logs a single line.
TEST_F(Scene, ExternsOfTheScriptObject) {
    VarsMachine machine;
    ScriptObjects::install(&machine);
    {
        ScriptedScene scene(5);
        std::vector<const QXString<char>*> names;
        scene.GetExterns(names);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(*names[0], "score");
        scene.InitExtern(names[0], IVariant(int32_t(9)));
        EXPECT_EQ(machine.m_set, std::vector<std::string>{"5 score=9"});
    }
    testsupport::LogCapture log;
    IScene lonely("Quiz");
    lonely.SetProject(UniqueString::Get(QXString<char>("Maths")));
    // Starts with one entry, so that a list which was cleared can be told from one that was left
    // untouched.
    std::vector<const QXString<char>*> names{nullptr};
    lonely.GetExterns(names);
    lonely.InitExtern(UniqueString::Get(QXString<char>("score")), IVariant(int32_t(1)));
    EXPECT_EQ(names.size(), 1u) << "the list is left as it was";
    EXPECT_EQ(machine.m_set.size(), 1u);
    // The message names the project and the scene, joined by a dot. Two calls were made without a
    // script object, yet exactly one such line is expected.
    const auto lines = log.matching("No Kex ref: Maths.Quiz will die miserable death now.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 3);
    ScriptObjects::install(nullptr);
}

} // namespace scenetest
