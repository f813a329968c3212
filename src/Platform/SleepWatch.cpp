#include "Platform/SleepWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace Platform {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";

std::string sleepWatchErrorText(int result, const sd_bus_error& error) {
    if (sd_bus_error_is_set(&error))
        return std::string(error.name) + (error.message != nullptr ? std::string(": ") + error.message : "");
    return std::strerror(result < 0 ? -result : result);
}

uint64_t sleepWatchNowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

} // namespace

struct SleepWatch::State {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    sd_bus_slot* sessionSlot = nullptr;
    // The program's session: its id and the login manager's object of it (either may be empty).
    std::string sessionId;
    std::string sessionPath;
    int wake = -1; // eventfd: Stop wakes the thread through it
    std::thread thread;
    std::atomic<bool> stopping{false};
    Handler handler;
    // The delay lock's descriptor (-1: none), and whether a sleep was announced and no wake since.
    mutable std::mutex lockMutex;
    int lockFd = -1;
    bool preparing = false;
    // Set by the signal's callback: the thread takes a new lock once the bus has no more to process.
    bool wantLock = false;
    bool pendingWake = false;
    // Set by the session signal's callback: told once the bus has no more to process.
    bool pendingSessionEnd = false;

    // The login manager's delay lock for sleeping: a descriptor that holds it until closed.
    bool takeLock(std::string& error) {
        sd_bus_error callError = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int result =
            sd_bus_call_method(bus, kLogin, kLoginPath, kLoginManager, "Inhibit", &callError, &reply, "ssss",
                               "sleep", "Orrindal", "Pauses the lesson before the machine sleeps", "delay");
        int fd = -1;
        if (result >= 0) {
            int received = -1;
            const int read = sd_bus_message_read(reply, "h", &received);
            // The reply owns the descriptor it carries: a copy of our own stays open after it.
            fd = read >= 0 ? fcntl(received, F_DUPFD_CLOEXEC, 3) : -1;
            if (fd < 0)
                error = read < 0 ? std::strerror(-read) : std::strerror(errno);
        } else {
            error = sleepWatchErrorText(result, callError);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&callError);
        if (fd < 0)
            return false;
        std::lock_guard<std::mutex> hold(lockMutex);
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = fd;
        return true;
    }

    void releaseLock() {
        std::lock_guard<std::mutex> hold(lockMutex);
        if (lockFd >= 0)
            ::close(lockFd);
        lockFd = -1;
    }

    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0)
            return 0;
        if (sleeping) {
            {
                std::lock_guard<std::mutex> hold(state->lockMutex);
                state->preparing = true;
            }
            if (state->handler) {
                Event event;
                event.sleeping = true;
                state->handler(event);
            }
        } else {
            std::lock_guard<std::mutex> hold(state->lockMutex);
            state->preparing = false;
            // A lock still held (the program was not ready in time) is kept; otherwise a new one is taken
            // once the bus has no more to process, then the wake is told.
            state->wantLock = state->lockFd < 0;
            state->pendingWake = true;
        }
        return 0;
    }

    static int onSessionRemoved(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* state = static_cast<State*>(userdata);
        const char* id = nullptr;
        const char* path = nullptr;
        if (sd_bus_message_read(message, "so", &id, &path) < 0)
            return 0;
        const bool ours = (!state->sessionId.empty() && id != nullptr && state->sessionId == id) ||
                          (!state->sessionPath.empty() && path != nullptr && state->sessionPath == path);
        if (ours) {
            std::lock_guard<std::mutex> hold(state->lockMutex);
            state->pendingSessionEnd = true;
        }
        return 0;
    }

    // The session to watch: XDG_SESSION_ID, and the object the login manager has for this process's session
    // (a process outside any session has none).
    void findSession() {
        if (const char* id = std::getenv("XDG_SESSION_ID"))
            sessionId = id;
        sd_bus_error callError = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, kLogin, kLoginPath, kLoginManager, "GetSessionByPID", &callError, &reply,
                               "u", uint32_t(getpid())) >= 0) {
            const char* path = nullptr;
            if (sd_bus_message_read(reply, "o", &path) >= 0 && path != nullptr)
                sessionPath = path;
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&callError);
    }

    void run() {
        while (!stopping.load()) {
            int processed = 0;
            while ((processed = sd_bus_process(bus, nullptr)) > 0 && !stopping.load()) {
            }
            if (processed < 0 || stopping.load())
                break;
            bool tellWake = false, newLock = false, sessionEnded = false;
            {
                std::lock_guard<std::mutex> hold(lockMutex);
                std::swap(tellWake, pendingWake);
                std::swap(newLock, wantLock);
                std::swap(sessionEnded, pendingSessionEnd);
            }
            if (sessionEnded) {
                Event event;
                event.sessionEnded = true;
                event.session = !sessionId.empty() ? sessionId : sessionPath;
                if (handler)
                    handler(event);
            }
            if (tellWake) {
                Event event;
                std::string error;
                event.lockHeld = newLock ? takeLock(error) : true;
                event.lockError = error;
                if (handler)
                    handler(event);
                continue;
            }
            const int events = sd_bus_get_events(bus);
            if (events < 0)
                break;
            pollfd fds[2] = {{sd_bus_get_fd(bus), short(events), 0}, {wake, POLLIN, 0}};
            uint64_t until = 0;
            int timeout = -1;
            if (sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX) {
                const uint64_t now = sleepWatchNowUs();
                timeout = until <= now ? 0 : int(std::min<uint64_t>((until - now + 999) / 1000, 60000));
            }
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR)
                break;
        }
    }
};

SleepWatch::SleepWatch() = default;

SleepWatch::~SleepWatch() {
    Stop();
}

bool SleepWatch::Start(Handler handler, std::string& error, int timeoutMs) {
    Stop();
    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    int result = sd_bus_open_system(&state->bus);
    if (result < 0) {
        error = std::string("no system bus (") + std::strerror(-result) + ")";
        return false;
    }
    const auto fail = [&state, &error](const std::string& what) {
        error = what;
        sd_bus_slot_unref(state->sessionSlot);
        state->sessionSlot = nullptr;
        sd_bus_slot_unref(state->slot);
        state->slot = nullptr;
        sd_bus_flush_close_unref(state->bus);
        state->bus = nullptr;
        return false;
    };
    sd_bus_set_method_call_timeout(state->bus, uint64_t(timeoutMs > 0 ? timeoutMs : 1) * 1000u);
    result = sd_bus_match_signal(state->bus, &state->slot, kLogin, kLoginPath, kLoginManager,
                                 "PrepareForSleep", &State::onPrepareForSleep, state.get());
    if (result < 0)
        return fail(std::string("the system bus refused the subscription (") + std::strerror(-result) + ")");
    std::string lockError;
    if (!state->takeLock(lockError))
        return fail("no login manager on the system bus (" + lockError + ")");
    // The session's removal is told when the session can be known; without it the watch goes on all the same.
    state->findSession();
    if (!state->sessionId.empty() || !state->sessionPath.empty())
        sd_bus_match_signal(state->bus, &state->sessionSlot, kLogin, kLoginPath, kLoginManager,
                            "SessionRemoved", &State::onSessionRemoved, state.get());
    state->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wake < 0) {
        state->releaseLock();
        return fail(std::string("no event descriptor (") + std::strerror(errno) + ")");
    }
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->run(); });
    m_state = std::move(state);
    return true;
}

void SleepWatch::ReadyToSleep() {
    State* state = m_state.get();
    if (state == nullptr)
        return;
    std::lock_guard<std::mutex> hold(state->lockMutex);
    if (!state->preparing || state->lockFd < 0)
        return;
    ::close(state->lockFd);
    state->lockFd = -1;
}

void SleepWatch::Stop() {
    if (!m_state)
        return;
    State& state = *m_state;
    state.stopping.store(true);
    const uint64_t one = 1;
    if (state.wake >= 0 && ::write(state.wake, &one, sizeof one) < 0) {
        // The thread still sees `stopping` at its next wake-up (a bus timeout, at most a minute).
    }
    if (state.thread.joinable())
        state.thread.join();
    state.releaseLock();
    sd_bus_slot_unref(state.sessionSlot);
    sd_bus_slot_unref(state.slot);
    sd_bus_flush_close_unref(state.bus);
    if (state.wake >= 0)
        ::close(state.wake);
    m_state.reset();
}

bool SleepWatch::Running() const {
    return m_state != nullptr;
}

bool SleepWatch::HoldsDelayLock() const {
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> hold(m_state->lockMutex);
    return m_state->lockFd >= 0;
}

} // namespace Platform
