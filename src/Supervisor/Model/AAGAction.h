// AAGAction: what an activity node gives the learner when it executes (a scene, a script, a tool, a scene
// event, or nothing), created by type name through the action registry. AGActionLoader registers the five
// action factories.
#pragma once

#include <set>

#include "Supervisor/Model/AGenericFactory.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ASupervisorVisitor;
class IActivity;
class Request;

class AAGAction : public CountedBody {
public:
    using String = QXString<char>;

    AAGAction(const String& typeName, bool autoDone) : m_typeName(typeName), m_autoDone(autoDone) {}
    ~AAGAction() override = default;

    // Runs the action for the activity node.
    virtual bool Execute(const IActivity& activity) = 0;
    // Writes target, autoDone and action data (the type name is written by the reference operator) / reads
    // them back.
    virtual void streamIn(Request& r) const;
    virtual void streamOut(Request& r);
    // Calls the visitor's VisitAction.
    virtual void Accept(ASupervisorVisitor* visitor, std::set<void*>& visited);

    const String& typeName() const noexcept { return m_typeName; }
    const String& target() const noexcept { return m_target; }
    const String& actionData() const noexcept { return m_actionData; }
    bool autoDone() const noexcept { return m_autoDone; }
    void setTarget(const String& target) { m_target = target; }
    void setActionData(const String& data) { m_actionData = data; }
    void setAutoDone(bool autoDone) noexcept { m_autoDone = autoDone; }

protected:
    String m_typeName;
    String m_target;
    String m_actionData;
    bool m_autoDone;
};

class AAGActionFactory : public AGenericFactory<AAGAction, AAGActionFactory> {};

// "null": runs nothing; with autoDone it completes the logged-in learner's current activity.
class AGNullAction : public AAGAction {
public:
    AGNullAction(const String& typeName, bool autoDone) : AAGAction(typeName, autoDone) {}
    bool Execute(const IActivity& activity) override;
};

// The actions that the engine runs (their Execute lives with the engine).

// "scene": prepares and starts a scene, feeding it the learner's data; with autoDone it completes the
// activity when that scene finishes (autoDone false by default).
class AGSceneAction : public AAGAction {
public:
    AGSceneAction() : AAGAction("scene", false) {}
    ~AGSceneAction() override;
    bool Execute(const IActivity& activity) override;
    // The scene-finished notification, with the finished scene's qualified name.
    void onSceneComplete(const String& qualifiedName);
    bool listening() const noexcept { return m_listening; }

    // The runtime-context key of a one-shot run mode for the next scene.
    static const String cm_SceneRunMode;

protected:
    AGSceneAction(const char* typeName, bool autoDone) : AAGAction(typeName, autoDone) {}
    void listen();
    void stopListening();

private:
    class Listener;
    Listener* m_listener = nullptr;
    bool m_listening = false;
};

// "script": calls a script method ("Class.method"); autoDone true by default.
class AGScriptAction : public AAGAction {
public:
    AGScriptAction() : AAGAction("script", true) {}
    bool Execute(const IActivity& activity) override;
};

// "tool": sends a routed command to the runtime's tools; autoDone false by default.
class AGToolAction : public AAGAction {
public:
    AGToolAction() : AAGAction("tool", false) {}
    bool Execute(const IActivity& activity) override;
};

// "event": applies one activity parameter to a scene already loaded; autoDone false by default.
class AGSceneEventAction : public AGSceneAction {
public:
    AGSceneEventAction() : AGSceneAction("event", false) {}
    bool Execute(const IActivity& activity) override;
};

class AGNullActionFactory : public AAGActionFactory {
public:
    CountedPointer<AAGAction> Create() const override;
    const char* type() const override { return "null"; }
    virtual bool needsAutoDone() const { return true; }
};

class AGSceneActionFactory : public AAGActionFactory {
public:
    CountedPointer<AAGAction> Create() const override;
    const char* type() const override { return "scene"; }
};

class AGScriptActionFactory : public AAGActionFactory {
public:
    CountedPointer<AAGAction> Create() const override;
    const char* type() const override { return "script"; }
};

class AGToolActionFactory : public AAGActionFactory {
public:
    CountedPointer<AAGAction> Create() const override;
    const char* type() const override { return "tool"; }
};

class AGSceneEventActionFactory : public AAGActionFactory {
public:
    CountedPointer<AAGAction> Create() const override;
    const char* type() const override { return "event"; }
};

class AGActionLoader {
public:
    // Registers null, scene, script, tool and event, in this order (replacing earlier registrations).
    static void LoadFactories();
};

// In a Request: type name, target (strings), autoDone (bool), action data (string); no presence flag, so a
// null action cannot be written (IException 9218). Reading into a null pointer creates the action through
// the registry; an action already there keeps its class and the name is discarded.
Request& operator<<(Request& r, const CountedPointer<AAGAction>& action);
Request& operator>>(Request& r, CountedPointer<AAGAction>& action);
