// Kelvory: the login controller of the application object, made once the runtime exists (start-up stage 14)
// and installed as the application's login, with the Supervisor engine behind the login's seam.
#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "KelvoryApp/AppSequencer.h"
#include "KelvoryApp/Kelvory.h"
#include "Supervisor/Engine/EngineLogin.h"

void Kelvory::startLogin() {
    if (m_login)
        return;
    superengine::installLoginSupervisor();
    m_login = std::make_unique<IUserLoggedIn>(GetRuntime(), &GetConfigData(),
                                              m_pSequencer != nullptr ? &m_pSequencer->getOpt() : nullptr);
    UserLogin::install(m_login.get());
}

void Kelvory::stopLogin() {
    if (!m_login)
        return;
    UserLogin::install(nullptr);
    m_login.reset();
}
