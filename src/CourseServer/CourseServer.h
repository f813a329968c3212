// CourseServer: the server side of every interface the program calls on its way through a course, in one
// process on 127.0.0.1, over the project's own transport (the connection manager, its TCP listener, Request
// dispatch by interface name and the secure channel). It serves one built course (CourseFolder) and keeps its
// state in one SQLite file (CourseState).
//
//     CourseServer::Options options;
//     options.course = "build/release/courses/sample";
//     CourseServer server(options);
//     std::string error;
//     if (!server.start(error)) ...
//     std::cout << server.port() << std::endl;
//
// One server runs in a process (the connection manager is the process's). docs/courses.md lists what each
// interface serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Net/Wire/Endpoint.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/SmartBody.h"

class ConnectionManager;
class CourseFolder;
class CourseState;
class Interface;

class CourseServer {
public:
    struct Options {
        // The built course folder.
        std::filesystem::path course;
        // The state file; empty: "<course folder>.state.sqlite" beside the course folder.
        std::filesystem::path state;
        // The port; 0: any free one.
        uint16_t port = 0;
        // The port of the HTTP file server of the packs; 0: any free one (a server started again on the same
        // ports looks the same to a program that knew it).
        uint16_t httpPort = 0;
        // The IPv4 address both listeners take (a test's network namespace gives the server another than
        // loopback).
        std::string address = "127.0.0.1";
    };

    explicit CourseServer(Options options);
    // Stops serving (stop()).
    ~CourseServer();

    CourseServer(const CourseServer&) = delete;
    CourseServer& operator=(const CourseServer&) = delete;

    // Opens the course and the state and makes every interface (their tables and dump sections), without
    // serving anything: what `--dump` needs. False with the reason in `error`.
    bool open(std::string& error);
    // open(), then serves the interfaces on 127.0.0.1. False with the reason in `error`.
    bool start(std::string& error);
    // Stops accepting and serving, and lets every interface go. Idempotent.
    void stop();

    // The port served (0 before start).
    uint16_t port() const noexcept { return m_endpoint.port; }
    // The address both listeners take.
    const std::string& address() const noexcept { return m_options.address; }
    uint16_t httpPort() const noexcept { return m_options.httpPort; }
    // Where clients reach the server.
    const Endpoint& endpoint() const noexcept { return m_endpoint; }
    const CourseFolder& course() const { return *m_course; }
    CourseState& state() { return *m_state; }
    const Options& options() const noexcept { return m_options; }

    // Adds an interface to the ones served (adopting the reference passed): registered with the connection
    // manager when serving starts, and listed by the name server under its name and the aliases given.
    void addInterface(Interface* iface, const std::vector<QXString<char>>& aliases = {});
    // The names the name server lists.
    std::set<QXString<char>> servedNames() const;
    // The interface added under that name, or null.
    CountedPointer<Interface> interfaceNamed(const QXString<char>& name) const;

    // Work beside the interfaces (a listener of another protocol): `start` runs once the interfaces are
    // served (false, with the reason in its argument, fails start()); `stop` runs first when serving stops.
    void addService(std::function<bool(std::string& error)> start, std::function<void()> stop);
    // Lines the server announces after its port (e.g. "http <port>"), in the order they were added.
    void announce(const std::string& line) { m_announcements.push_back(line); }
    const std::vector<std::string>& announcements() const noexcept { return m_announcements; }

    // The state file the options name.
    static std::filesystem::path statePath(const Options& options);

private:
    Options m_options;
    std::unique_ptr<CourseFolder> m_course;
    std::unique_ptr<CourseState> m_state;
    std::unique_ptr<ConnectionManager> m_manager;
    Endpoint m_endpoint;
    bool m_opened = false;
    bool m_serving = false;
    mutable std::mutex m_namesLock;
    std::vector<CountedPointer<Interface>> m_interfaces;
    std::set<QXString<char>> m_names;
    struct Service {
        std::function<bool(std::string&)> start;
        std::function<void()> stop;
        bool started = false;
    };
    std::vector<Service> m_services;
    std::vector<std::string> m_announcements;
};
