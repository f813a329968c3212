// Processes a test or a benchmark starts beside itself, without a shell: an argument vector, an environment
// (this process's, or one made from it), an optional launcher before the command (as `nsenter --net=...` puts
// it in another network namespace), standard output and errors to files or descriptors. Also the build tree
// the running program belongs to and the programs and courses it built. Nothing here reports to GoogleTest:
// the caller says what a failure means (tests assert, benchmarks print), and what a piece cannot hand back as
// a result it reports through reportFailure(): to standard error, or to GoogleTest once a test program
// installs its report (TestSupport/GTestReport.h, which the tests' headers of these pieces include).
//
//     testsupport::Process server({.command = {testsupport::builtProgram("orrindal"), "--help"},
//                                  .output = dir + "/out.txt"});
//     server.waitForEnd(std::chrono::seconds(20));
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

using Args = std::vector<std::string>;

// Says that something failed which the caller relies on (an X server that did not start, a command of the
// test's own that failed).
void reportFailure(const std::string& message);
// Installs where reportFailure() goes; null: standard error again.
void setFailureReport(void (*report)(const std::string& message));

// This process's environment with the variables `set` gives ("NAME=value") replaced or added, and those
// `unset` names ("NAME") left out.
Args environmentWith(const Args& set, const Args& unset = {});

// Starts `args` (the program looked up on PATH) with the file actions given (none when null), in this process's
// environment or `environment`; its process id, -1 when it could not start.
pid_t spawnProcess(const Args& args, const posix_spawn_file_actions_t* actions, const Args* environment = nullptr);

// How a process is started. Standard input is /dev/null; output and errors go to the descriptors given, else
// to the files named (made, or appended to with `appendErrors`), else nowhere.
struct Launch {
    Args command; // the program (looked up on PATH) and its arguments
    Args launcher = {};
    std::optional<Args> environment = {}; // this process's when unset
    std::string output = {};
    std::string errors = {};
    bool appendErrors = false;
    int outputFd = -1;
    int errorsFd = -1;
};

// A started process. When it outlives its object it is killed (SIGKILL) and reaped.
class Process {
public:
    Process() = default;
    explicit Process(const Launch& launch);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return m_pid > 0; }
    // The process id; -1 when it did not start or has been reaped.
    pid_t pid() const { return m_ended ? -1 : m_pid; }
    // Whether it still runs (it is reaped when it ended).
    bool running();
    // Waits up to `limit` for its end; whether it ended (status() is then its wait status).
    bool waitForEnd(std::chrono::milliseconds limit);
    // Ends it with `signal` and waits for it, with SIGKILL after `grace`; its wait status, -1 when it was not
    // running.
    int stop(int signal = SIGTERM, std::chrono::milliseconds grace = std::chrono::seconds(60));
    // Lets it run up to `wait` longer, then stops it (SIGTERM, SIGKILL after `grace`); its wait status.
    int endWithin(std::chrono::milliseconds wait, std::chrono::milliseconds grace) {
        return waitForEnd(wait) ? m_status : stop(SIGTERM, grace);
    }
    bool ended() const { return m_ended; }
    int status() const { return m_status; }
    bool exitedWith(int code) const;

private:
    pid_t m_pid = -1;
    int m_status = -1;
    bool m_ended = false;
};

// How a process with the wait status ended, as text: "exit status 0", "ended by signal 9".
std::string endedHow(int status);

// Readers of a pipe a started process writes to (for callers that time what it writes as it comes).
// Reads until the text has come (true) or `limit` passed or the writer closed (false); all read stays in
// `out`.
bool readUntil(int fd, const std::string& text, std::string& out, std::chrono::milliseconds limit);
// The first line within `limit`, or "", read byte by byte so that nothing after the line is taken.
std::string firstLine(int fd, std::chrono::milliseconds limit);
// Everything until the writer closes the pipe (or `limit` passed).
std::string readAll(int fd, std::chrono::milliseconds limit);

// Runs the command to its end with standard output in `output` (standard error inherited, or with it when
// `withErrors`); its exit status, -1 when it could not start or did not exit normally.
int runCommand(const Args& command, std::string& output, bool withErrors = false);
// Runs the command with its output and errors discarded; whether it exited with status 0.
bool runQuietly(const Args& command);

// How often `needle` stands in `haystack` (overlapping places counted).
size_t occurrences(const std::string& haystack, const std::string& needle);
// The bytes of a file; empty when it cannot be read.
std::string fileText(const std::string& path);

// The build tree of the running program (the folder above it that holds CMakeCache.txt); "." when there is
// none.
std::string buildTree();
// A program of that tree (<tree>/bin/<name>), as `orrindal` or `orrindal-course-server`.
std::string builtProgram(const std::string& name);
// A course built by the build (courses/<name> of the source tree, built into <tree>/courses/<name>).
std::string builtCourse(const std::string& name);
// The public key a built course was signed with (its "signing-key.pub", hexadecimal, its line break left
// out): the program's "ContentSigningKey" for that course; empty when the course is not signed.
std::string courseSigningKey(const std::string& course);

} // namespace testsupport
