// The actions the engine runs: scene, scene event, script and tool.
#include "Res/Assets/KeyAssetFile.h"
#include "Supervisor/Data/AGData.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/ActivityFailure.h"
#include "Supervisor/Scripts/IScriptInvoker.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

using superengine::ActionRuntime;
using superengine::ISuperLog;

const QXString<char> AGSceneAction::cm_SceneRunMode("SceneRunMode");

namespace {

using String = QXString<char>;

// "project.scene" or "scene": the first token is the project, the second the scene; without a second token
// the first is the scene. Later tokens are ignored.
ActionRuntime::Scene* resolveScene(const String& target) {
    std::vector<String> tokens;
    size_t begin = 0;
    // Stops at two tokens: "algebra.intro.old" gives "algebra" and "intro", while "intro" gives
    // one token because no dot is found. An empty target still yields one empty token, so
    // tokens[0] below exists.
    while (tokens.size() < 2) {
        const size_t dot = target.find('.', begin);
        tokens.push_back(String(target.substr(begin, dot == String::npos ? String::npos : dot - begin)));
        if (dot == String::npos)
            break;
        begin = dot + 1;
    }
    String project = tokens[0];
    String name = tokens.size() > 1 ? tokens[1] : String();
    // A trailing dot leaves an empty second token, so "intro." is treated like "intro": the name
    // moves over and the project is cleared, which asks FindScene for the scene under an empty
    // project name.
    if (name.empty()) {
        name = project;
        project.clear();
    }
    return ActionRuntime::installed().FindScene(UniqueString::Get(project), UniqueString::Get(name));
}

// Writes the learner's values into the scene's external fields; logs ActivityValue with what was set.
void applyExterns(ActionRuntime::Scene& scene, AGData& data, const char* className, const String& target) {
    std::vector<const String*> names;
    scene.GetExterns(names);
    CountedPointer<VDictionary> values(new VDictionary);
    for (const String* name : names) {
        if (!name)
            continue;
        // A name without an alias in the learner's data is left alone and the scene keeps its own
        // default. Names found here go both to InitExtern and to the dictionary that is logged.
        if (CountedPointer<IDataLocation> location = data.GetAlias(*name)) {
            const IVariant value = location->GetData(data);
            scene.InitExtern(name, value);
            (*values)[*name] = value;
            QX_LOG(AppLog::kDebug, "Supervisor", className, "Execute",
                   target << " is getting value named '" << *name << "' set to : " << value.toString());
        } else {
            QX_LOG(AppLog::kDebug, "Supervisor", className, "Execute",
                   target << " will use default for '" << *name << "'");
        }
    }
    if (!values->empty())
        ISuperLog::LogEvent(target, ISuperLog::ActivityValue, IVariant(values));
}

// Points the shortcut `name` at the parameter's bag and key; returns the "bag(key)" text.
String setShortcut(ActionRuntime::Scene& scene, const String& name, const String& bag, const String& key,
                   bool loadNow, const char* className, const String& target) {
    // Both start as null and are tested before use, so a part that projNameFromString leaves unset
    // goes to SetShortcut as an empty string.
    const QXString<char>* project = nullptr;
    const QXString<char>* asset = nullptr;
    KeyAssetFile::projNameFromString(bag, project, asset);
    // Bag "Shapes" with key "circle" gives "Shapes(circle)", and an empty key gives "Shapes()".
    // The callers log this text whether or not the shortcut could be set.
    const String bagAndKey = bag + "(" + key + ")";
    String report = ">>> Setting shortcut: " + name + " to '" + bagAndKey + "' for bag: " + target + " --> ";
    // Three outcomes: no value when the scene has no shortcut of that name, false when some props
    // were invalid, true on success. They differ in the log line alone; a failed shortcut does not
    // stop the action.
    const std::optional<bool> set =
        scene.SetShortcut(name, project ? *project : String(), asset ? *asset : String(), key, loadNow);
    if (!set) {
        QX_LOG(AppLog::kWarning, "Supervisor", className, "Execute",
               report << "Skipped, shortcut is invalid. Shortcut name does not exist");
    } else if (*set) {
        QX_LOG(AppLog::kInfo, "Supervisor", className, "Execute", report << "Success");
    } else {
        QX_LOG(AppLog::kWarning, "Supervisor", className, "Execute",
               report << "Could not complete. Some props were invalid.");
    }
    return bagAndKey;
}

} // namespace

// --- scene ------------------------------------------------------------------------------------------------

namespace {

// The one message a learner gets when an activity's scene cannot be prepared (its files damaged and no
// source with a good copy, or missing): it names the activity, and the program then logs off.
void showActivityCannotStartBox(const QXString<char>& activity) {
    OS_MessageBox("Activity unavailable",
                  "The activity \"" + activity +
                      "\" cannot be shown: its files could not be read, and no good copy could be "
                      "fetched.\n\nOrrindal will log off and attempt to save progress.",
                  1);
}

} // namespace

// Passes the runtime's finished-scene callback on to the action. It holds a plain reference, so it
// must not stay registered longer than the action lives.
class AGSceneAction::Listener : public ActionRuntime::SceneFinishedListener {
public:
    explicit Listener(AGSceneAction& action) : m_action(action) {}
    void onSceneFinished(const String& qualifiedName) override { m_action.onSceneComplete(qualifiedName); }

private:
    AGSceneAction& m_action;
};

AGSceneAction::~AGSceneAction() {
    // Unregister before deleting: the runtime was given the raw listener pointer and would
    // otherwise be left with one to a deleted object.
    stopListening();
    delete m_listener;
}

// The listener is made on the first call and kept for later ones; m_listening records whether it
// is registered. The flag goes up before registration so that a callback arriving at once passes
// the test in onSceneComplete.
void AGSceneAction::listen() {
    if (!m_listener)
        m_listener = new Listener(*this);
    m_listening = true;
    ActionRuntime::installed().AddSceneFinishedListener(m_listener);
}

// Does nothing when not listening, so the completion path and the destructor can both call it.
void AGSceneAction::stopListening() {
    if (!m_listening)
        return;
    m_listening = false;
    ActionRuntime::installed().RemoveSceneFinishedListener(m_listener);
}

// Prepares the scene, fills its external fields, points its shortcuts at the learner's parameters
// and then runs it; values and shortcuts must be in place before RunScene, since the scene starts
// with them. False is returned on the two paths that log off instead. True means the scene was
// started; its end is reported through onSceneComplete.
bool AGSceneAction::Execute(const IActivity& activity) {
    ActionRuntime::Scene* scene = resolveScene(m_target);
    bool prepared = false;
    if (!scene) {
        QX_LOG(AppLog::kError, "Supervisor", "AGSceneAction", "Execute",
               "FindScene returned NULL for " << m_target);
    } else {
        QX_LOG(AppLog::kInfo, "Supervisor", "AGSceneAction", "Execute", ">>> Preparing: " << m_target);
        prepared = scene->PrepareScene();
    }
    if (!prepared && scene && scene->NeedsRuntimeUpdate()) {
        // The scene is of a newer runtime, which the program's update (under way: the server publishes it)
        // brings: no fault to tell the learner or the server of. She is logged off, and the update counts
        // down once she is.
        QX_LOG(AppLog::kInfo, "Supervisor", "AGSceneAction", "Execute",
               "The scene " << m_target
                            << " needs the newer runtime the server publishes: logging off for the update");
        CSupervisor::instance()->RunLogoff();
        return false;
    }
    // Reached for an unknown scene as well as for one that failed to prepare. PrepareFailure can
    // be asked only of a scene that was found, hence the separate wording for a null scene below.
    if (!prepared) {
        QX_LOG(AppLog::kError, "Supervisor", "AGSceneAction", "Execute",
               "Failure running scene named: " << m_target);
        // The learner is told and the server receives a note of it before the curriculum's own way out.
        const String name = activity.getActivityName().empty() ? activity.name() : activity.getActivityName();
        activityfailure::tellActivityCannotStart(
            name, scene ? scene->PrepareFailure() : "its scene " + m_target + " is not known to the runtime");
        QX_LOG(AppLog::kWarning, "Supervisor", "AGSceneAction", "Execute",
               "Attempting to recover and run logoff instead of: " << m_target);
        showActivityCannotStartBox(activity.getActivityName().empty() ? m_target
                                                                      : activity.getActivityName());
        CSupervisor::instance()->RunLogoff();
        return false;
    }
    QX_LOG(AppLog::kDebug, "Supervisor", "AGSceneAction", "Execute", ">>> Finished Preparing: " << m_target);
    CountedPointer<CSupervisor> supervisor = CSupervisor::instance(activity.UserId());
    CountedPointer<AGData> data = supervisor->GetData();
    // Registered before RunScene, so a scene that finishes at once is still noticed. Without
    // m_autoDone the end of the scene does not complete the activity from here.
    if (m_autoDone)
        listen();
    applyExterns(*scene, *data, "AGSceneAction", m_target);

    std::list<ActionRuntime::Scene::Ref> refs;
    scene->GetRefList(refs);
    CountedPointer<VDictionary> shortcuts(new VDictionary);
    for (const ActionRuntime::Scene::Ref& ref : refs) {
        CountedPointer<IActivityParameter> parameter = data->GetActivityParameter(ref.name);
        if (!parameter) {
            QX_LOG(AppLog::kInfo, "Supervisor", "AGSceneAction", "Execute",
                   m_target << " Could not find parameter named " << ref.name);
            continue;
        }
        // Bit 2 makes the parameter supply an asset bag and bit 4 adds its key. Flags 6 give
        // "bag(key)" and flags 2 give "bag()"; 4 alone, or neither bit, is logged as an error and
        // sets no shortcut.
        if (ref.flags & 2) {
            const String key = (ref.flags & 4) ? parameter->getKeyName() : String();
            (*shortcuts)[ref.name] = IVariant(setShortcut(*scene, ref.name, parameter->getBagName(), key,
                                                          false, "AGSceneAction", m_target));
        } else if (ref.flags & 4) {
            QX_LOG(AppLog::kError, "Supervisor", "AGSceneAction", "Execute",
                   m_target << " No asset bag flag set for parameter named " << ref.name);
        } else {
            QX_LOG(AppLog::kError, "Supervisor", "AGSceneAction", "Execute",
                   m_target << " No flags set for parameter named " << ref.name);
        }
    }
    if (!shortcuts->empty())
        ISuperLog::LogEvent(m_target, ISuperLog::ActivityParameter, IVariant(shortcuts));

    // The mode is taken out of the runtime context before the run, so it serves one scene. After a
    // review has put 4 there, this run calls RunScene(true, 4); the next one finds nothing and
    // uses 1.
    IVariant mode;
    supervisor->getRuntimeContext(cm_SceneRunMode, mode);
    QX_LOG(AppLog::kInfo, "Supervisor", "AGSceneAction", "Execute", ">>> Running: " << m_target);
    ISuperLog::LogEvent(m_target, ISuperLog::SceneRun, IVariant());
    if (mode.isNull()) {
        scene->RunScene(true, 1);
    } else {
        const int32_t runMode = mode.toInt32();
        supervisor->clearRuntimeContext(cm_SceneRunMode);
        scene->RunScene(true, static_cast<unsigned>(runMode));
    }
    return true;
}

void AGSceneAction::onSceneComplete(const String& qualifiedName) {
    if (!m_listening || qualifiedName != m_target)
        return;
    // Stop listening before completing, so that a second finish report for the same scene cannot
    // complete whatever activity is current by then.
    stopListening();
    CSupervisor::instance()->CompleteCurrentActivity(true);
}

// --- scene event ------------------------------------------------------------------------------------------

bool AGSceneEventAction::Execute(const IActivity& activity) {
    CountedPointer<CSupervisor> supervisor = CSupervisor::instance(activity.UserId());
    // This action neither prepares nor runs the scene: it looks it up, updates one parameter and
    // tells the scene of the change.
    ActionRuntime::Scene* scene = resolveScene(m_target);
    if (!scene) {
        QX_LOG(AppLog::kError, "Supervisor", "AGSceneEventAction", "Execute",
               "Failure running scene named: " << m_target);
        // Completed even without m_autoDone, because no scene was found that could report an end.
        // The learner is not logged off here, unlike when AGSceneAction cannot prepare its scene.
        supervisor->CompleteCurrentActivity(true);
        return false;
    }
    if (m_autoDone)
        listen();
    const String& parameterName = m_actionData;
    CountedPointer<AGData> data = supervisor->GetData();
    applyExterns(*scene, *data, "AGSceneEventAction", m_target);
    if (CountedPointer<IActivityParameter> parameter = data->GetActivityParameter(parameterName)) {
        // loadNow is true here, whereas AGSceneAction passes false for shortcuts it sets ahead of
        // RunScene.
        const String bagAndKey = setShortcut(*scene, parameterName, parameter->getBagName(),
                                             parameter->getKeyName(), true, "AGSceneEventAction", m_target);
        CountedPointer<VDictionary> applied(new VDictionary);
        (*applied)[parameterName] = IVariant(bagAndKey);
        ISuperLog::LogEvent(parameterName, ISuperLog::ActivityParameter, IVariant(applied));
    } else {
        QX_LOG(AppLog::kWarning, "Supervisor", "AGSceneEventAction", "Execute",
               m_target << ": Not able to get parameter " << parameterName << ", using default.");
    }
    ISuperLog::LogEvent(m_target, ISuperLog::SceneRun, IVariant(parameterName));
    // Called whether or not the parameter was found, and after the shortcut is set, so the scene
    // reacts with the new bag and key in place.
    scene->OnParamChange(parameterName);
    return true;
}

// --- script and tool --------------------------------------------------------------------------------------

bool AGScriptAction::Execute(const IActivity&) {
    QX_LOG(AppLog::kInfo, "Supervisor", "AGScriptAction", "Execute", ">>> Invoking: " << m_target);
    IVariant result;
    IScriptInvoker::InvokeScript(result, m_target);
    QX_LOG(AppLog::kInfo, "Supervisor", "AGScriptAction", "Execute", ">>> Completed: " << m_target);
    // Completion does not depend on the script's answer: a script that returns false still
    // completes the activity. The answer goes back to the caller, with a null result counting as
    // false.
    if (m_autoDone)
        CSupervisor::instance()->CompleteCurrentActivity(true);
    return !result.isNull() && result.toBool();
}

bool AGToolAction::Execute(const IActivity& activity) {
    // The command's outcome is not looked at, so this action reports success once the command has
    // been passed on.
    ActionRuntime::installed().OnCommand(m_target);
    if (m_autoDone)
        CSupervisor::instance(activity.UserId())->CompleteCurrentActivity(true);
    return true;
}
