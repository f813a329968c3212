// PackHttpServer: the course server's HTTP/1.1 file server for the program's HTTP store: GET and HEAD of the
// files below the course's packs/ folder, on a listener of its own on 127.0.0.1, served through the
// connection manager with a handler of its own protocol (one request head per call, HttpRequestReader).
//
// What it serves: regular files below the folder, reached without following any symbolic link (each folder
// of the path and the file itself are opened with O_NOFOLLOW below the folder), under the targets
// HttpRequestReader::resolveTarget accepts. Answers: 200 (the file; HEAD without the body), 404 (no such
// regular file), 400 (a malformed or refused request; the connection closes), 405 (another method; the
// connection closes). A request head that does not arrive whole within kHeadWaitSeconds closes the
// connection. Connections stay open between requests (HTTP/1.1) unless the client asks otherwise.
//
// One server per process, as the connection manager is:
//     const uint16_t port = PackHttpServer::open(course.packs(), 0);
//     ...
//     PackHttpServer::close();
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Utils/Values/SmartBody.h"

class Connection;

class PackHttpServer {
public:
    static constexpr const char* kListenerName = "CoursePacksHttp";
    static constexpr long kHeadWaitSeconds = 10;

    // Serves `root` on `address` (127.0.0.1 unless the server was given another) and `port` (0: any free one)
    // through the installed connection manager; the port bound, 0 when it could not listen.
    static uint16_t open(const std::filesystem::path& root, uint16_t port,
                         const std::string& address = "127.0.0.1");
    // Serves nothing more: requests that arrive later are not answered and their connections close. The
    // listener itself ends with the connection manager.
    static void close();
    static uint16_t port();

    // The listener's accept method and the connections' handler (one request per call; false ends the
    // connection, which it has closed).
    static void accept(CountedPointer<Connection> connection);
    static bool serve(Connection* connection);
};
