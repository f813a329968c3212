/*
 * Streams activity actions to and from a Request, builds them through factories and runs the
 * action that has no content. A written action is its type name followed by the fields of
 * streamIn; reading takes the name first, lets the registry create the object if there is none,
 * and then fills it with streamOut. LoadFactories therefore has to run before actions are read
 * into null pointers.
 */
#include "Supervisor/Model/AAGAction.h"

#include "Net/Wire/Request.h"
#include "Supervisor/Host/ASupervisorHost.h"
#include "Supervisor/Visitor/ASupervisorVisitor.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

void AAGAction::streamIn(Request& r) const {
    // Field order is the stream format: streamOut has to read in this same order.
    r << m_target << m_autoDone << m_actionData;
}

void AAGAction::streamOut(Request& r) {
    r >> m_target >> m_autoDone >> m_actionData;
}

void AAGAction::Accept(ASupervisorVisitor* visitor, std::set<void*>&) {
    if (visitor)
        visitor->VisitAction(this);
}

bool AGNullAction::Execute(const IActivity&) {
    // With autoDone unset the activity stays current until something else completes it.
    if (m_autoDone)
        ASupervisorHost::loggedIn()->CompleteCurrentActivity(true);
    return true;
}

CountedPointer<AAGAction> AGNullActionFactory::Create() const {
    return CountedPointer<AAGAction>(new AGNullAction(type(), needsAutoDone()));
}

CountedPointer<AAGAction> AGSceneActionFactory::Create() const {
    return CountedPointer<AAGAction>(new AGSceneAction());
}

CountedPointer<AAGAction> AGScriptActionFactory::Create() const {
    return CountedPointer<AAGAction>(new AGScriptAction());
}

CountedPointer<AAGAction> AGToolActionFactory::Create() const {
    return CountedPointer<AAGAction>(new AGToolAction());
}

CountedPointer<AAGAction> AGSceneEventActionFactory::Create() const {
    return CountedPointer<AAGAction>(new AGSceneEventAction());
}

void AGActionLoader::LoadFactories() {
    AAGActionFactory::RegisterFactory(new AGNullActionFactory());
    AAGActionFactory::RegisterFactory(new AGSceneActionFactory());
    AAGActionFactory::RegisterFactory(new AGScriptActionFactory());
    AAGActionFactory::RegisterFactory(new AGToolActionFactory());
    AAGActionFactory::RegisterFactory(new AGSceneEventActionFactory());
}

Request& operator<<(Request& r, const CountedPointer<AAGAction>& action) {
    if (!action)
        throw IException(IException::kCurriculumData, "A missing action cannot be written.");
    r << action->typeName();
    action->streamIn(r);
    return r;
}

Request& operator>>(Request& r, CountedPointer<AAGAction>& action) {
    QXString<char> type;
    // Read even when the action exists, so that the stream stands at the target for streamOut.
    r >> type;
    if (!action)
        action = AAGActionFactory::Create(type);
    action->streamOut(r);
    return r;
}
