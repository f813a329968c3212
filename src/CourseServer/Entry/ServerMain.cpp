// orrindal-course-server: serves a built course on 127.0.0.1 (or --address) until SIGTERM or SIGINT.
//   orrindal-course-server --course <built course folder> [--address A] [--port N] [--http-port N]
//   [--state FILE] [--log-level N] orrindal-course-server --course <built course folder> [--state FILE]
//   --dump
// Serving, the first line on standard output is the port (then the server's own lines, "http <port>" among
// them); --dump prints the state as JSON instead and exits. Log lines go to standard error.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "CourseServer/CourseServer.h"
#include "CourseServer/CourseState.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Log/StderrLogger.h"

namespace {

constexpr const char* kUsage =
    "usage: orrindal-course-server --course DIR [--address A] [--port N] [--http-port N] [--state FILE] "
    "[--log-level 0-8] [--dump]\n"
    "  --course DIR   the built course (build/<tree>/courses/<name>)\n"
    "  --address A    the IPv4 address to serve on (default 127.0.0.1)\n"
    "  --port N       the port (default 0: any free one, printed as the first line)\n"
    "  --http-port N  the port of the packs' HTTP file server (default 0: any free one, printed as \"http "
    "N\")\n"
    "  --state FILE   the server's state (default: <course folder>.state.sqlite beside the course)\n"
    "  --dump         print the state (log records, learner data, cached objects, ...) as JSON and exit\n"
    "  --log-level N  how much of the log goes to standard error (default 5)\n";

bool number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CourseServer::Options options;
    bool dump = false;
    long level = AppLog::kNote;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        long value = 0;
        if (arg == "--course" && hasValue) {
            options.course = argv[++i];
        } else if (arg == "--address" && hasValue) {
            options.address = argv[++i];
        } else if (arg == "--state" && hasValue) {
            options.state = argv[++i];
        } else if (arg == "--port" && hasValue && number(argv[i + 1], 0, 65535, value)) {
            options.port = static_cast<uint16_t>(value);
            ++i;
        } else if (arg == "--http-port" && hasValue && number(argv[i + 1], 0, 65535, value)) {
            options.httpPort = static_cast<uint16_t>(value);
            ++i;
        } else if (arg == "--log-level" && hasValue && number(argv[i + 1], 0, 8, value)) {
            level = value;
            ++i;
        } else if (arg == "--dump") {
            dump = true;
        } else if (arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "orrindal-course-server: bad argument \"" << arg << "\"\n" << kUsage;
            return 2;
        }
    }
    if (options.course.empty()) {
        std::cerr << "orrindal-course-server: no --course\n" << kUsage;
        return 2;
    }
    AppLog::setMaxLogLevel(int(level));
    AppLog::addLogger(new StderrLogger((int32_t(2) << level) - 1), "");

    // SIGTERM and SIGINT are taken by sigwait below, in every thread the server starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    CourseServer server(options);
    std::string error;
    if (dump) {
        if (!server.open(error)) {
            std::cerr << "orrindal-course-server: " << error << std::endl;
            return 1;
        }
        std::cout << server.state().dump() << std::endl;
        return 0;
    }
    if (!server.start(error)) {
        std::cerr << "orrindal-course-server: " << error << std::endl;
        return 1;
    }
    std::cout << server.port() << "\n";
    for (const std::string& line : server.announcements())
        std::cout << line << "\n";
    std::cout.flush();
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
