/*
 * Starts a program with its standard error going to a log file and lets a test wait on that log,
 * on the program's exit or on its window. Each wait polls: it rereads the growing log or asks
 * xdotool, and gives up early once the process no longer runs. The other functions prepare what
 * such a run needs, its configuration text and environment, and pick message boxes out of its log.
 */
#include "TestSupport/World/Program.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport/ProgramHome.h"

namespace testsupport {

// Each call opens the file anew and takes only what was added since the last one: with m_from 100
// and m_read 50, reading goes on at byte 150. A file that cannot be opened leaves the text as it
// was.
const std::string& GrowingLog::text() const {
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return m_text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(m_from + m_read));
        if (n <= 0)
            break;
        m_text.append(chunk, static_cast<size_t>(n));
        m_read += static_cast<size_t>(n);
    }
    close(fd);
    return m_text;
}

namespace {

size_t sizeOf(const std::string& path) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(path, missing);
    return missing ? 0 : static_cast<size_t>(size);
}

Launch launchOf(const ProgramStart& start) {
    Launch launch;
    launch.command.push_back(start.program.empty() ? builtProgram("orrindal") : start.program);
    launch.command.insert(launch.command.end(), start.arguments.begin(), start.arguments.end());
    launch.launcher = start.launcher;
    launch.environment = start.environment;
    launch.errors = start.log;
    launch.appendErrors = start.appendLog;
    launch.output = start.output;
    return launch;
}

} // namespace

// An appended log is read from its old end, so lines of an earlier run are not matched. That size
// must be taken before the program starts writing, and members are initialised in their declared
// order, not in the order written here.
ProgramRun::ProgramRun(const ProgramStart& start)
    : m_log(start.log, start.appendLog ? sizeOf(start.log) : 0), m_process(launchOf(start)) {}

// `count` is the number of occurrences already seen: with 2, the wait ends at the third.
bool ProgramRun::waitForLog(const std::string& text, size_t count, int seconds) {
    return waitFor([&](const std::string& log) { return occurrences(log, text) > count; }, seconds);
}

bool ProgramRun::waitFor(const std::function<bool(const std::string&)>& test, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (test(log()))
            return true;
        if (!running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // One last look, because the program may have written the text between the previous reading of
    // the log and its end.
    return test(log());
}

int ProgramRun::waitForExit(int seconds) {
    if (!m_process.started())
        return -1;
    // The result is the raw wait status, not the exit code; -1 also stands for a program still
    // running when the time is up.
    return m_process.waitForEnd(std::chrono::seconds(seconds)) ? m_process.status() : -1;
}

std::string ProgramRun::window(const std::string& display) {
    Args search = {"xdotool", "search", "--class", "orrindal"};
    if (!display.empty())
        search.insert(search.begin(), {"env", "DISPLAY=" + display});
    // On a loaded machine the window may be found a moment after the first frame.
    std::string found;
    // Up to 300 tries with pauses of 100 ms give about 30 seconds, besides the time xdotool takes.
    for (int attempt = 0; attempt < 300; ++attempt) {
        if (runCommand(search, found) == 0 && !found.empty())
            break;
        if (!running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found.substr(0, found.find('\n'));
}

std::string courseConfigText(const CourseConfig& config) {
    const std::string port = std::to_string(config.port);
    // A store port of 0 means that the store is on the same port as the name server.
    const std::string store = std::to_string(config.storePort != 0 ? config.storePort : config.port);
    return "[AppConfig]\nNSHost = " + config.host + "\nNSPort = " + port +
           "\nLoginScene = Main.OrrindalLogin\n" + config.appConfig +
           "\n[UserConfig]\nDefaultDomain = sample\n" + config.userConfig +
           "\n[Download]\nassetSearchPath = " + config.stores +
           "\n\n[course]\ntype = net\nserverEP = " + config.host + ":" + store + "\n" +
           (config.sections.empty() ? "" : "\n" + config.sections);
}

std::vector<LoggedBox> boxesIn(const std::string& log) {
    std::vector<LoggedBox> boxes;
    // The added line break lets a caption on the very first line of the log match too.
    const std::string lines = "\n" + log;
    const std::string rule = "\n" + std::string(40, '-');
    for (size_t at = lines.find("\nCaption: "); at != std::string::npos;
         at = lines.find("\nCaption: ", at + 1)) {
        const size_t caption = at + 10;
        const size_t captionEnd = lines.find('\n', caption);
        const size_t text = lines.find("Text:\n", captionEnd);
        // A box whose caption line or "Text:" line is not complete yet is left out, so a log still
        // being written can be passed.
        if (captionEnd == std::string::npos || text == std::string::npos)
            break;
        const size_t end = lines.find(rule, text);
        // For "Caption: Hi", "Text:", "No" and a rule, text is 13 and end 21, so 21 - 13 - 6 = 2
        // characters are taken. Without a closing rule the text runs to the end of the log.
        boxes.push_back({lines.substr(caption, captionEnd - caption),
                         lines.substr(text + 6, end == std::string::npos ? end : end - text - 6)});
    }
    return boxes;
}

Args programEnvironment(const Args& display, const std::string& home, const Args& extra) {
    Args set = display;
    for (const char* entry : {"SDL_AUDIODRIVER=dummy", "ORRINDAL_HEADLESS=1"})
        set.push_back(entry);
    for (const std::string& entry : ProgramHome(home).environment())
        set.push_back(entry);
    set.insert(set.end(), extra.begin(), extra.end());
    // These two are removed only from the inherited environment; `extra` can still set them for
    // the run.
    return environmentWith(set, {"ORRINDAL_EXIT_AFTER_FRAMES", "ORRINDAL_LOG_LEVEL"});
}

} // namespace testsupport
