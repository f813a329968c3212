// Platform::ProgramEnd: what ends the program from outside, and what must not outlive it.
//
// - The ending signals (SIGTERM, SIGINT, SIGHUP): their handler only records the signal and its sender and
//   wakes a watcher thread, which hands each one to the program's handler on an ordinary thread. Any thread
//   may receive them; none is blocked, so a program that does not watch them ends by them as usual.
// - The program's own child processes, listed from /proc and ended with it (SIGTERM, then SIGKILL).
// - Children made by fork() without exec (SDL shows its message boxes from one, in the box's own process:
//   ShellEvents.h): once PrepareForkedChildren ran, such a child closes every descriptor marked close-on-exec
//   (the instance lock, the sleep inhibitor, listening sockets: what no child may keep), takes the ending
//   signals' default actions back, and when the main thread made it, dies with its parent (PR_SET_PDEATHSIG),
//   whatever ends that.
//
//     Platform::WatchEndingSignals([](const Platform::EndingSignal& s) { requestEnd(s); });
//     Platform::PrepareForkedChildren();
//     ...
//     Platform::EndChildProcesses(500); // at the end: nothing is left
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct EndingSignal {
    int signal = 0;
    pid_t sender = 0; // the process that sent it (0: the kernel, or unknown)
};
using EndingSignalHandler = std::function<void(const EndingSignal&)>;

// Installs the handlers of SIGTERM, SIGINT and SIGHUP and starts the watcher thread: every such signal from
// now on reaches `handler` on that thread, in the order received. False (nothing changed) when the watcher
// cannot be set up.
bool WatchEndingSignals(EndingSignalHandler handler);
// Puts the default actions back and ends the watcher thread.
void StopWatchingEndingSignals();
// "SIGTERM", "SIGINT", "SIGHUP", or "signal <n>".
std::string SignalName(int signal);

// The program's child processes (made by any of its threads) that have not been collected.
std::vector<pid_t> ChildProcesses();
// Sends SIGTERM to every child process, then SIGKILL to those still running after `graceMs`; the ones it
// ended. Children are not collected here (whoever started one waits for it).
std::vector<pid_t> EndChildProcesses(int graceMs);

// Installs, once, what every child made by fork() without exec does first (see above). Call it before any
// such child is made.
void PrepareForkedChildren();

} // namespace Platform
