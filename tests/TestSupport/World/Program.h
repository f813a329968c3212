// The built program as a test or a benchmark starts it: `orrindal` (or another copy) with its arguments, its
// standard error in a log file read as it grows, its window found on its X server, its end waited for or
// brought about. Also the user configuration that points it at a course server, and the environment of a
// program started elsewhere than this process's (another X server, another user's folders).
//
//     testsupport::ProgramRun program({.log = dir + "/orrindal.log"});
//     if (!program.waitForLog("First frame")) ... program.log() ...
//     const std::string window = program.window();
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/World/Processes.h"

namespace testsupport {

// A log file read as it grows: each look reads only what was added since the last one. `from` skips what the
// file held before (a log appended to by several runs).
class GrowingLog {
public:
    GrowingLog() = default;
    explicit GrowingLog(std::string path, size_t from = 0) : m_path(std::move(path)), m_from(from) {}
    const std::string& path() const { return m_path; }
    // What the file holds now (from `from` on).
    const std::string& text() const;
    size_t count(const std::string& needle) const { return occurrences(text(), needle); }

private:
    std::string m_path;
    size_t m_from = 0;
    mutable size_t m_read = 0;
    mutable std::string m_text;
};

// How the program is started.
struct ProgramStart {
    Args arguments = {};
    // The log: the program's standard error. Its standard output goes to `output` (nowhere when empty).
    std::string log;
    std::string output = {};
    // The program: the build's `orrindal` unless a test installed a copy of its own.
    std::string program = {};
    Args launcher = {};
    std::optional<Args> environment = {}; // this process's when unset
    bool appendLog = false;               // add to the log file instead of starting it afresh
};

class ProgramRun {
public:
    explicit ProgramRun(const ProgramStart& start);
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return m_process.started(); }
    pid_t pid() const { return m_process.pid(); }
    const std::string& logPath() const { return m_log.path(); }
    // What this run wrote to its log so far.
    std::string log() const { return m_log.text(); }
    size_t count(const std::string& text) const { return m_log.count(text); }
    // Waits (up to `seconds`) until the log holds `text` more than `count` times; false also when the program
    // ended first without it.
    bool waitForLog(const std::string& text, size_t count = 0, int seconds = 120);
    // Waits (up to `seconds`) until the log satisfies `test`; its last answer.
    bool waitFor(const std::function<bool(const std::string&)>& test, int seconds = 120);
    // Whether the program still runs (it is reaped when it ended).
    bool running() { return m_process.running(); }
    // Waits (up to `seconds`) for the program to end by itself; its wait status, or -1 when it still runs.
    int waitForExit(int seconds = 60);
    // Ends the program with the signal and waits for it (SIGKILL after `grace`); its wait status, -1 when it
    // was not running.
    int stop(int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(60)) {
        return m_process.stop(signal, grace);
    }
    bool ended() const { return m_process.ended(); }
    // Its wait status once it ended, -1 before.
    int status() const { return m_process.status(); }
    bool exitedWith(int code) const { return m_process.exitedWith(code); }
    // Its window on the X server of `display` ("": this process's DISPLAY), found by its class (waited for up to
    // 30 s while the program runs); empty when it has none.
    std::string window(const std::string& display = "");

private:
    GrowingLog m_log;
    Process m_process;
};

// The user configuration ("QX.Ini") of a program played against a course server, as tools/run.sh writes it:
// the name service and the course store ("serverEP") at the server's address, the login scene of the course,
// the sample domain, the search path of the program's own store, its cache and the course store.
struct CourseConfig {
    std::string host = "127.0.0.1";
    unsigned short port = 0;
    unsigned short storePort = 0;                     // the course store's port: the server's own when 0
    std::string appConfig = {};                       // lines added to [AppConfig] ("Name = value\n")
    std::string userConfig = {};                      // lines added to [UserConfig]
    std::string stores = "samples localStore course"; // the search path
    std::string sections = {};                        // sections after the course store's
};
std::string courseConfigText(const CourseConfig& config);

// A message box as a headless run of the program logs it (ORRINDAL_HEADLESS answers each box with its first
// button): "Caption: <caption>", "Text:", the text's lines, then a rule of 40 dashes.
struct LoggedBox {
    std::string caption;
    std::string text;
};
// The boxes of a headless run's log, in the order they were shown.
std::vector<LoggedBox> boxesIn(const std::string& log);

// The environment of a program started on another X server (`display`: its environment() entries) with the
// user's folders under `home`, SDL's dummy audio driver and headless boxes; this process's otherwise, without
// its settings of the program's run (frames, log level) and of the folders. `extra` adds or replaces entries.
Args programEnvironment(const Args& display, const std::string& home, const Args& extra = {});

} // namespace testsupport
