// What the Supervisor does when the current activity's scene fails as it starts (its script faulted in its
// start handlers): the activity cannot start.
#include <strings.h>

#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Model/AAGAction.h"
#include "Supervisor/Model/AActivity.h"
#include "Supervisor/Model/AActivityDefinition.h"
#include "Supervisor/Model/ActivityFailure.h"
#include "Utils/Log/AppLog.h"

// Ends the login when the scene that failed belongs to the current activity. It follows the
// current activity to its definition, action and scene target, and a null at any step counts as no
// match. On a match it reports the activity as unable to start and calls RunLogoff; otherwise it
// only logs the failure.
void CSupervisor::onSceneStartFailed(const String& qualifiedScene) {
    CountedPointer<AActivity> activity = GetCurrentActivity();
    auto* current = dynamic_cast<IActivity*>(activity.get());
    CountedPointer<IActivityDefinition> definition = current ? current->definition() : nullptr;
    CountedPointer<AAGAction> action = definition ? definition->action() : nullptr;
    auto* sceneAction = dynamic_cast<AGSceneAction*>(action.get());
    // The names are compared without regard to case, so "Intro" and "intro" count as the same
    // scene.
    if (sceneAction == nullptr || strcasecmp(sceneAction->target().c_str(), qualifiedScene.c_str()) != 0) {
        QX_LOG(AppLog::kInfo, "Supervisor", "CSupervisor", "onSceneStartFailed",
               "The scene " << qualifiedScene
                            << " is not the current activity's: its script's fault is logged only");
        return;
    }
    // The activity name is preferred for the report; the node's name stands in when it is empty.
    const String name = current->getActivityName().empty() ? current->name() : current->getActivityName();
    activityfailure::tellActivityCannotStart(name, "the script of its scene " + qualifiedScene +
                                                       " failed as the scene started (the log says where)");
    QX_LOG(AppLog::kError, "", "", "", "Logging off from CSupervisor::onSceneStartFailed");
    RunLogoff();
}
