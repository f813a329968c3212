/*
 * Sets up a test's surroundings in the order they depend on each other: network namespace, X
 * server, then environment variables, with the course server and the program started later on
 * request. Child processes inherit the namespace and the environment, so both must be in place
 * before those starts. Replacing a part ends the old one first, and the destructor takes the parts
 * down from the program back to the display.
 */
#include "TestSupport/World/World.h"

#include <fstream>

namespace testsupport {

World::World(std::filesystem::path folder, const WorldSetup& setup)
    : m_folder(std::move(folder)), m_home(m_folder) {
    if (setup.ownNetwork) {
        m_network = std::make_unique<NetNamespace>();
        if (m_network->ok())
            m_inside = m_network->enter();
        // Without a namespace the world carries on in the shared network: ok() stays true, and
        // only inOwnNetwork() and the kept reason tell.
        if (!m_inside.ok()) {
            m_whyNoNetwork =
                m_network->ok() ? "this thread cannot enter a network namespace" : m_network->why();
            m_network.reset();
        }
    }
    if (!setup.screen.empty())
        restartDisplay(setup.screen);
    const auto optional = [](const std::optional<int>& value) {
        return value ? std::optional<std::string>(std::to_string(*value)) : std::nullopt;
    };
    setEnv("SDL_AUDIODRIVER", std::string("dummy"));
    setEnv("ORRINDAL_HEADLESS", setup.headless ? std::optional<std::string>("1") : std::nullopt);
    setEnv("ORRINDAL_EXIT_AFTER_FRAMES", optional(setup.exitAfterFrames));
    setEnv("ORRINDAL_LOG_LEVEL", optional(setup.logLevel));
    // The program's own leaks are its tests' business; a test's run of it is about what it does.
    setEnv("ASAN_OPTIONS", std::string("detect_leaks=0"));
    for (const std::string& entry : m_home.environment()) {
        // Only the first '=' splits, so "A=b=c" sets A to "b=c".
        const size_t equals = entry.find('=');
        setEnv(entry.substr(0, equals).c_str(), entry.substr(equals + 1));
    }
}

// The namespace outlives this body: members are destroyed in reverse order of declaration,
// m_inside before m_network.
World::~World() {
    m_program.reset();
    m_server.reset();
    m_environment.clear();
    stopDisplay();
}

bool World::restartDisplay(const std::string& screen) {
    stopDisplay();
    m_display = std::make_unique<XServer>(screen);
    if (!m_display->ok()) {
        m_why = "no X server: " + m_display->why();
        return false;
    }
    m_why.clear();
    for (const std::string& entry : m_display->environment()) {
        const size_t equals = entry.find('=');
        m_displayEnvironment.push_back(
            std::make_unique<ScopedEnv>(entry.substr(0, equals).c_str(), entry.substr(equals + 1)));
    }
    return true;
}

void World::stopDisplay() {
    while (!m_displayEnvironment.empty())
        m_displayEnvironment.pop_back();
    m_display.reset();
}

void World::setEnv(const char* name, const std::optional<std::string>& value) {
    m_environment.push_back(std::make_unique<ScopedEnv>(name, value));
}

CourseServer& World::startServer(const std::string& course, unsigned short port, const Args& extra,
                                 const Args& launcher) {
    // Reset before the assignment below, which would otherwise construct the new server while the
    // old one still held the port and state.sqlite.
    m_server.reset();
    m_server =
        std::make_unique<CourseServer>(course, (m_folder / "state.sqlite").string(), port, extra, launcher);
    return *m_server;
}

void World::stopServer() {
    m_server.reset();
}

void World::stayOffline() const {
    std::filesystem::create_directories(m_home.config());
    // Opening the stream empties the file, so earlier preferences are replaced.
    std::ofstream(m_home.preferences()) << "[AppConfig]\nGoOnline = false\n";
}

ProgramRun& World::startProgram(ProgramStart start) {
    m_program.reset();
    // Starts with a log of their own count too, so the default names can skip a number.
    ++m_starts;
    if (start.log.empty())
        start.log = (m_folder / ("orrindal-" + std::to_string(m_starts) + ".log")).string();
    m_program = std::make_unique<ProgramRun>(start);
    if (!m_program->started())
        reportFailure("cannot start " + (start.program.empty() ? builtProgram("orrindal") : start.program));
    return *m_program;
}

// The stopped run is kept, so its log and status stay readable until the next start.
int World::stopProgram(int signal) {
    return m_program ? m_program->stop(signal) : -1;
}

// The stage holds the window found now; after another startProgram, take a new one.
Stage World::stage() const {
    return Stage(display(), m_program ? m_program->window(display()) : std::string());
}

} // namespace testsupport
