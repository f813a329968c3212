// The program's curriculum engine: the learner's Supervisor behind the model's lookup, the runtime's
// Supervisor services and the Supervisor tool's calls, with the activity actions and the log-off over the
// runtime, and the repair of the local curriculum that "SelfHealing.ini" asks for.
#include "AppFramework/Communication/LogoffScene.h"
#include "KelvoryApp/Kelvory.h"
#include "Supervisor/Cache/SelfHealing.h"
#include "Supervisor/Engine/CSupervisor.h"
#include "Supervisor/Engine/RuntimeAdapters.h"

void KelvoryApplication::installCurriculum() {
    CSupervisor::installEngine();
    superengine::installRuntimeAdapters();
    superengine::RuntimeLogoff::installSceneMaker(&LogoffScene::make);
    // The runtime's start-up asks whether "SelfHealing.ini" requests a repair of the local curriculum.
    SelfHealing::install();
}
