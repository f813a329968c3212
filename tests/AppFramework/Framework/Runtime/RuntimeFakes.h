// Recording fakes for the runtime tests: a graphics system with an update strategy, a script machine, a
// listener of the runtime's notifications, and a runtime whose error boxes are recorded.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "AppFramework/Framework/Files/ISGMgr.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/Runtime/TheRuntime.h"
#include "AppFramework/Framework/Scenes/IScene.h"
#include "AppFramework/GRAPHICS/Render/FrameGraphics.h"
#include "Interp/Api/ScriptObjects.h"
#include "Utils/Text/UniqueString.h"

namespace runtimefakes {

// One shared journal of what the fakes saw, in order.
struct Journal {
    // Public so that a test can clear the lines its set-up caused and then compare only those of
    // the frame it runs.
    std::vector<std::string> m_lines;
    void add(const std::string& line) { m_lines.push_back(line); }
};

// Writes the strategy's calls into the shared journal, so that their order relative to
// notifications and drawing can be compared in one list.
class RecordingStrategy : public FrameUpdateStrategy {
public:
    explicit RecordingStrategy(Journal& journal) : m_journal(journal) {}
    // The line tells whether a window was passed, which is how a test sees that a full-screen
    // window reached the strategy.
    void StartOfFrame(IArtistCommune*, ISceneGNode* window) override {
        m_journal.add(window != nullptr ? "strategy start (window)" : "strategy start");
    }
    void EndOfFrame() override { m_journal.add("strategy end"); }
    // Kept apart from "strategy end" because a frame left by an exception shows the start and the
    // cleanup but no end.
    void CleanupAtEndOfFrame() override { m_journal.add("strategy cleanup"); }

private:
    Journal& m_journal;
};

class RecordingGraphics : public FrameGraphics {
public:
    // Constructing the fake installs it and destroying it installs null, so two should not be
    // alive at once. The journal is only referenced and must be declared before this object.
    explicit RecordingGraphics(Journal& journal) : m_strategy(journal), m_journal(journal) { install(this); }
    ~RecordingGraphics() override { install(nullptr); }
    FrameUpdateStrategy* GetUpdateStrategy() override { return &m_strategy; }
    void SetUpdateStrategy(int32_t id) override { m_journal.add("strategy " + std::to_string(id)); }
    void MarkAsDirty(const std::vector<tRect<int>>& rects) override {
        // Only the number of rectangles is kept: a single changed one gives "dirty 1", whatever
        // its size.
        m_journal.add("dirty " + std::to_string(rects.size()));
    }
    void MarkWholeFrameDirty() override { m_journal.add("whole frame dirty"); }
    void SendSurfaceNotifications() override { m_journal.add("surface"); }
    void UpdatePrimary() override { m_journal.add("present"); }

private:
    RecordingStrategy m_strategy;
    Journal& m_journal;
};

// Objects are numbered from 1; methods are recorded as "<object>:<method>".
class RecordingMachine : public ScriptObjects {
public:
    RecordingMachine() { install(this); }
    ~RecordingMachine() override { install(nullptr); }
    // Incremented before it is returned, so 0 is never handed out as an object number.
    int NewObj(const QXString<char>*, bool, const IVariant&) override { return ++m_lastObject; }
    IVariant InvokeMethod(int object, const QXString<char>* method, const std::vector<IVariant>&,
                          bool) override {
        // The arguments are dropped: calling "Run" on object 1 records "1:Run". The caller gets a
        // default-constructed value back.
        m_calls.push_back(std::to_string(object) + ":" + method->c_str());
        return IVariant();
    }
    void UnregisterObjref(int) override {}
    void NotifyObject(const QXString<char>* sceneName, int object) override {
        // A null scene name is written as nothing, so object 5 without a scene gives "=5".
        m_notified.push_back(std::string(sceneName != nullptr ? sceneName->c_str() : "") + "=" +
                             std::to_string(object));
    }
    // Each check is recorded with its flag, but only one that is not halted counts as a
    // collection: the flags true, true, false leave m_collections at 1.
    void CheckMemSizeAndInvokeGC(bool halted) override {
        m_collectionChecks.push_back(halted);
        if (!halted)
            ++m_collections;
    }
    void KillInterpreter() override { m_lifecycle.push_back("kill"); }
    bool StartInterpreter(IRuntime* runtime) override {
        // Compared at the moment of the call, so "start" also shows that the global already
        // pointed at the runtime being started.
        m_lifecycle.push_back(runtime == theRuntime ? "start" : "start elsewhere");
        return true;
    }

    int m_lastObject = 0;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_notified;
    std::vector<bool> m_collectionChecks;
    int m_collections = 0;
    // "kill" and "start" (bound to `theRuntime`), in order.
    std::vector<std::string> m_lifecycle;
};

// Records the runtime's notifications with the frame phase and the scene they carry.
class RecordingListener : public ANotifyMethod {
public:
    // Registers itself for each token and unregisters in the destructor, which uses the runtime
    // again. It must therefore be declared after the runtime, so that it is destroyed first.
    RecordingListener(IRuntime& runtime, Journal& journal) : m_runtime(runtime), m_journal(journal) {
        for (const INotificationReason* token : tokens())
            runtime.AddListener(*token, this, false);
    }
    ~RecordingListener() override {
        for (const INotificationReason* token : tokens())
            m_runtime.RemoveListener(*token, this);
    }
    void OnNotify(INotificationMsg& message) override {
        std::string line = message.reason().text().c_str();
        // The scene tokens carry their scene; the frame tokens nothing.
        if (line.rfind("Scene", 0) == 0) {
            // The cast is unchecked and relies on the token's text alone. A token added to the
            // list whose text starts with "Scene" must carry a SceneNotification, or this reads a
            // wrong type.
            auto& scene = static_cast<IRuntime::SceneNotification&>(message);
            line += " " + std::string(scene.m_scene != nullptr && scene.m_scene->GetName() != nullptr
                                          ? scene.m_scene->GetName()->c_str()
                                          : "-");
        }
        // The phase is read while the notification is being delivered, giving lines such as
        // "StartOfFrame @1" or "SceneFinished Victim @3".
        line += " @" + std::to_string(m_runtime.GetFramePhase());
        m_journal.add(line);
    }
    // The constructor and destructor both walk this list, so a token added here is registered and
    // removed without further changes.
    static std::vector<const INotificationReason*> tokens() {
        return {
            &IRuntime::GetStartOfFrameNotificationToken(),  &IRuntime::GetPreRenderNotificationToken(),
            &IRuntime::GetEndOfFrameNotificationToken(),    &IRuntime::GetSceneDownloadedNotificationToken(),
            &IRuntime::GetSceneLoadedNotificationToken(),   &IRuntime::GetSceneStartNotificationToken(),
            &IRuntime::GetSceneFinishedNotificationToken(), &IRuntime::GetSceneUnloadedNotificationToken()};
    }

private:
    IRuntime& m_runtime;
    Journal& m_journal;
};

class TestRuntime : public IRuntime {
public:
    // Both kinds of error land in the same list, and both return to the caller: a fatal error does
    // not end the test by itself.
    void RecoverableError(const QXString<char>& text) override { m_errors.push_back(text.c_str()); }
    void FatalError(const QXString<char>& text) override { m_errors.push_back(text.c_str()); }
    std::vector<std::string> m_errors;
};

inline const QXString<char>* interned(const char* text) {
    return UniqueString::Get(QXString<char>(text));
}

// A registered, loaded, empty scene of project "Lab" (with its command manager and content group).
inline IScene* makeLoadedScene(IRuntime& runtime, const char* name, const char* project = "Lab") {
    // The caller gets a plain pointer and does not delete it; the fixtures clear their scenes
    // through PurgeAllScenes and RemoveAllFileBases.
    IScene* scene = IScene::FindScene(interned(project), interned(name), &runtime);
    scene->InitNewScene();
    return scene;
}

// Keeps the order given, with "" for a nameless scene, so the result has one entry per scene.
inline std::vector<std::string> sceneNames(const std::vector<ISceneGraph*>& scenes) {
    std::vector<std::string> names;
    for (ISceneGraph* scene : scenes)
        names.push_back(scene->GetName() != nullptr ? scene->GetName()->c_str() : "");
    return names;
}

} // namespace runtimefakes
