/*
 * Runs one course as a network server in two steps: opening makes the course, its state and the
 * interfaces, and starting adds the listener, registers the interfaces with the connection manager
 * and then runs the added services. Interfaces are held in a list here and, while serving, also in
 * the manager's registry, with a separate reference for each holder. The list and the served names
 * share one mutex, because names may be asked for while others are added. Stopping lets services,
 * manager, interfaces and state go in that order.
 */
#include "CourseServer/CourseServer.h"

#include <unistd.h>

#include "CourseServer/CourseFolder.h"
#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseState.h"
#include "CourseServer/NameServer_i.h"
#include "Net/Server/Interface.h"
#include "Net/Server/Listener.h"
#include "Net/Server/NetSecurity_i.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

constexpr const char* kListenerName = "CourseServer";

} // namespace

CourseServer::CourseServer(Options options) : m_options(std::move(options)) {}

CourseServer::~CourseServer() {
    // The interface registry belongs to the process, so without this it would keep interfaces that
    // were handed a reference to a destroyed server.
    stop();
}

std::filesystem::path CourseServer::statePath(const Options& options) {
    if (!options.state.empty())
        return options.state;
    // Normalising keeps a trailing slash, which leaves the path without a filename:
    // "courses/sample/" is first cut to "courses/sample" and then gives
    // "courses/sample.state.sqlite". Without the cut the file would land inside the course folder
    // as ".state.sqlite".
    std::filesystem::path course = options.course.lexically_normal();
    if (!course.has_filename())
        course = course.parent_path();
    return course.parent_path() / (course.filename().string() + ".state.sqlite");
}

bool CourseServer::open(std::string& error) {
    if (m_opened)
        return true;
    m_course = CourseFolder::open(m_options.course, error);
    if (!m_course)
        return false;
    const std::filesystem::path state = statePath(m_options);
    try {
        // The state has to exist before the interfaces are added, since they make their tables in
        // it.
        m_state = std::make_unique<CourseState>(state.string());
        addInterface(new NetSecurity_i);
        addSecurityInterface(*this);
        addSupervisorInterface(*this);
        addUserStatusInterface(*this);
        addSuperLogInterface(*this);
        addCachedObjectInterface(*this);
        addEmailInterface(*this);
        addProxyInterface(*this);
        addDownloadInterface(*this);
    } catch (const IException& e) {
        error =
            std::string("cannot open the course ") + m_options.course.string() + ": " + e.message().c_str();
        // The default state lies beside the course, which an installed course's folder (owned by root, or
        // read-only) does not allow: the server's user names a file of their own.
        if (m_options.state.empty() && ::access(state.parent_path().c_str(), W_OK) != 0)
            error += std::string("\nThe folder ") + state.parent_path().string() +
                     " cannot be written: pass --state FILE with a file in a folder you can write (for "
                     "example --state ~/.local/state/orrindal-course.sqlite).";
        // Interfaces and services are dropped before the state, which they can reach through the
        // server.
        m_interfaces.clear();
        m_services.clear();
        m_state.reset();
        return false;
    }
    m_opened = true;
    return true;
}

bool CourseServer::start(std::string& error) {
    if (m_serving)
        return true;
    if (!open(error))
        return false;
    try {
        ConnectionManager::installServerWorker(nullptr);
        m_manager = std::make_unique<ConnectionManager>();
        NetApp::sm_ready = true;
        Endpoint at(m_options.address.c_str(), m_options.port);
        ISocket socket = ListenerBase::createListenerSocket(at, ASocket::kStream);
        if (!socket.valid()) {
            error = "cannot listen on " + m_options.address + " port " + std::to_string(m_options.port) +
                    ": " + NetApp::socketErrorText(ISocket::lastError());
            // Only this call's own steps are undone: course, state and interfaces stay open, so
            // start() can be tried again once the port is free.
            m_manager.reset();
            NetApp::sm_ready = false;
            return false;
        }
        m_endpoint = at;
        // The name server answers with this endpoint, so it is made once the port is known.
        addInterface(new NameServer_i(m_endpoint, [this] { return servedNames(); }));
        {
            std::lock_guard<std::mutex> hold(m_namesLock);
            for (const CountedPointer<Interface>& iface : m_interfaces) {
                SmartBody::dupl(iface.get()); // the registry adopts a reference of its own
                ConnectionManager::addInterface(iface.get());
            }
        }
        // Added after the registry is filled, so that the first request already finds its
        // interface.
        m_manager->addListener(at, socket, kListenerName, false, true, nullptr);
    } catch (const IException& e) {
        error = std::string("cannot serve: ") + e.message().c_str();
        // Unlike the socket failure above, this also closes the course and the state, and a later
        // start() opens them again.
        stop();
        return false;
    }
    // Set before the services run, so that an interface added by a starting service is registered
    // at once.
    m_serving = true;
    for (Service& service : m_services) {
        if (!service.start(error)) {
            stop();
            return false;
        }
        // Marked only after a successful start: if the second of three services fails, stop()
        // calls the stop function of the first alone.
        service.started = true;
    }
    QX_LOG(AppLog::kNote, "CourseServer", "CourseServer", "start",
           "Serving the course \"" << m_course->name().c_str() << "\" on " << m_options.address.c_str() << ":"
                                   << m_endpoint.port);
    return true;
}

void CourseServer::stop() {
    for (auto service = m_services.rbegin(); service != m_services.rend(); ++service)
        if (service->started) {
            service->started = false;
            service->stop();
        }
    if (m_manager) {
        // start() fills the registry and sets sm_ready only once the manager exists, so a server
        // that was merely opened skips this block.
        m_manager.reset();
        ConnectionManager::clearInterfaceRegistry();
        NetApp::sm_ready = false;
    }
    m_serving = false;
    {
        std::lock_guard<std::mutex> hold(m_namesLock);
        m_interfaces.clear();
        m_names.clear();
    }
    m_services.clear();
    m_announcements.clear();
    m_state.reset();
    m_course.reset();
    m_opened = false;
}

void CourseServer::addInterface(Interface* iface, const std::vector<QXString<char>>& aliases) {
    if (iface == nullptr)
        return;
    CountedPointer<Interface> held(iface);
    std::lock_guard<std::mutex> hold(m_namesLock);
    m_names.insert(held->name());
    for (const QXString<char>& alias : aliases)
        m_names.insert(alias);
    m_interfaces.push_back(held);
    if (m_serving) {
        // The list keeps the reference passed in and the registry adopts this second one. Before
        // serving, start() does the same for the whole list.
        SmartBody::dupl(held.get());
        ConnectionManager::addInterface(held.get());
    }
}

// Only the loop in start() runs these, so a service has to be added before that loop, for instance
// while open() adds the interfaces.
void CourseServer::addService(std::function<bool(std::string& error)> start, std::function<void()> stop) {
    m_services.push_back(Service{std::move(start), std::move(stop)});
}

CountedPointer<Interface> CourseServer::interfaceNamed(const QXString<char>& name) const {
    std::lock_guard<std::mutex> hold(m_namesLock);
    // Compares the interfaces' own names, so an alias finds nothing here even though servedNames()
    // lists it.
    for (const CountedPointer<Interface>& iface : m_interfaces)
        if (iface->name() == name)
            return iface;
    return CountedPointer<Interface>();
}

std::set<QXString<char>> CourseServer::servedNames() const {
    std::lock_guard<std::mutex> hold(m_namesLock);
    // Returns a copy made under the lock, so the caller can walk it while another thread adds
    // names.
    return m_names;
}
