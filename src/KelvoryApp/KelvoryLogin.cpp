// Kelvory: the login controller of the application object, made once the runtime exists (start-up stage 14)
// and installed as the application's login, with the Supervisor engine behind the login's seam; logging the
// user out replaces it with a fresh one.
#include "AppFramework/Communication/Api/UserLogin.h"
#include "AppFramework/Communication/IUserLoggedIn.h"
#include "AppFramework/Framework/Runtime/IRuntime.h"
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

bool Kelvory::LogUserOut() {
    if (!m_login || !m_login->IsLoggedIn())
        return true;
    QXString<char> name;
    m_login->GetCurrentUsername(name);
    IRuntime* runtime = GetRuntime();
    // The old controller's destructor logs the user off; a fresh one over the same runtime takes its place,
    // remembering the user name. A runtime being destroyed gets none (the application is ending).
    std::unique_ptr<IUserLoggedIn> fresh;
    if (runtime != nullptr && !runtime->IsBeingDestroyed())
        fresh = std::make_unique<IUserLoggedIn>(runtime, &GetConfigData(),
                                                m_pSequencer != nullptr ? &m_pSequencer->getOpt() : nullptr);
    UserLogin::install(nullptr);
    m_login.reset();
    m_login = std::move(fresh);
    if (m_login) {
        UserLogin::install(m_login.get());
        // The fresh controller reads the user's configuration as the start's did, so that the log-off scene
        // sees a configuration that signs its user in automatically (and ends the program rather than offer
        // the login scene).
        m_login->readUserConfigData();
        m_login->SetCurrentUsername(name);
    }
    return true;
}

void Kelvory::stopLogin() {
    if (!m_login)
        return;
    UserLogin::install(nullptr);
    m_login.reset();
}
