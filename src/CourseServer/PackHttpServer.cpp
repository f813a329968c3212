/*
 * Serves the files below one folder over HTTP through the installed ConnectionManager. Opening
 * binds a socket, publishes the root and port in a process-wide state behind a mutex, and
 * registers the listener; accepted connections go to the manager with serve as their handler. Each
 * serve call copies that state, reads one request head, resolves its target to a relative path,
 * opens it folder by folder and sends the file or a status. The returned flag and the disconnect
 * go together: a connection either stays open for another request or is closed here. Closing the
 * server only clears the state, which makes later serve calls turn their connections away.
 */
#include "CourseServer/PackHttpServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>

#include "CourseServer/HttpRequestReader.h"
#include "Net/Server/Listener.h"
#include "Net/Transport/Connection.h"
#include "Net/Transport/ConnectionManager.h"
#include "Net/Transport/ISocket.h"
#include "Net/Transport/NetApp.h"
#include "Net/Wire/Endpoint.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

using courseserver::HttpRequestReader;

// Root and port are written and read together under the lock; port 0 means that nothing is served.
struct PackHttpState {
    std::mutex lock;
    std::string root;
    uint16_t port = 0;
};

// Allocated once and never deleted, so a handler still running while the process exits finds a
// live mutex.
PackHttpState& packHttpState() {
    static auto* state = new PackHttpState;
    return *state;
}

// Closes a descriptor when it goes.
struct PackHttpFd {
    int fd = -1;
    ~PackHttpFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The file `relative` ("a/b/c") below `root`, opened for reading without following a symbolic link anywhere
// below the root; -1 when there is no such regular file.
int openBelow(const std::string& root, const std::string& relative, struct stat& info) {
    // An empty path would name the root folder itself, which is no regular file.
    if (relative.empty())
        return -1;
    PackHttpFd folder;
    // Opened without O_NOFOLLOW: the root itself may be a symbolic link, only what lies below it
    // may not.
    folder.fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0)
        return -1;
    size_t at = 0;
    for (;;) {
        // For "a/b/c" the rounds give at 0 "a", at 2 "b" and at 4 "c"; the last finds no slash and
        // is opened as the file. Components are not filtered here, so ".." must already have been
        // ruled out by whoever built the path.
        const size_t slash = relative.find('/', at);
        const std::string component = relative.substr(at, slash == std::string::npos ? slash : slash - at);
        if (slash == std::string::npos) {
            // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check
            // below then turns it away.
            const int fd =
                ::openat(folder.fd, component.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0)
                return -1;
            // Asks the open descriptor, not the name, so type and size belong to the very file
            // that is sent even if the name is replaced meanwhile.
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(fd);
                return -1;
            }
            return fd;
        }
        const int next =
            ::openat(folder.fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        ::close(folder.fd);
        // The previous folder is closed just before this, so the guard owns exactly one descriptor
        // at a time and every return releases it.
        folder.fd = next;
        at = slash + 1;
    }
}

void sendText(Connection* connection, const std::string& text) {
    connection->sendData(text.data(), static_cast<unsigned>(text.size()));
}

// An answer without the file; a HEAD request gets its head only.
void sendStatus(Connection* connection, int status, bool close, bool headOnly) {
    // Any status but 404 and 405 is worded as a bad request, so a new status needs its reason
    // added here.
    const char* reason = status == 404 ? "Not Found" : status == 405 ? "Method Not Allowed" : "Bad Request";
    const std::string body = std::to_string(status) + " " + reason + "\n";
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    if (status == 405)
        head += "Allow: GET, HEAD\r\n";
    // The length is that of the body even when only the head goes out; for 404 it is 14, the bytes
    // of "404 Not Found" and the newline.
    head += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    sendText(connection, head + "\r\n" + (headOnly ? std::string() : body));
}

// Sends the file's head and, unless `headOnly`, its bytes; false when the file could not be read to its end
// (the connection can then only be closed).
bool sendFile(Connection* connection, int fd, uint64_t size, bool headOnly, bool close) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(size) + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    sendText(connection, head + "\r\n");
    if (headOnly)
        return true;
    char chunk[65536];
    uint64_t sent = 0;
    while (sent < size) {
        // Reading at an explicit offset means that an interrupted call is simply repeated at the
        // same place.
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, off_t(sent));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file has shrunk since its size was taken: the promised Content-Length can
        // no longer be met.
        if (n <= 0)
            return false;
        // A file that has grown is cut at the announced size, as further bytes would be taken for
        // the next answer. With size 70000 the reads yield 65536 and then 4464 useful bytes,
        // however much the second one returned.
        const uint64_t useful = std::min<uint64_t>(uint64_t(n), size - sent);
        connection->sendData(chunk, static_cast<unsigned>(useful));
        sent += useful;
    }
    return true;
}

// Reads one request head; false when the client closed the connection or did not send it in time.
bool readHead(Connection* connection, HttpRequestReader& reader) {
    char peeked[4096];
    while (reader.state() == HttpRequestReader::State::kReading) {
        if (!connection->waitForData(PackHttpServer::kHeadWaitSeconds, 0))
            return false;
        // Peeking leaves the bytes in the connection; only what the reader took is consumed below,
        // so anything it leaves is there for the next serve call.
        const int count = connection->peekData(peeked, sizeof peeked);
        if (count <= 0)
            return false;
        const size_t taken = reader.feed(peeked, static_cast<size_t>(count));
        if (taken > 0)
            connection->readData(peeked, static_cast<unsigned>(taken));
    }
    return true;
}

// Before a connection with a refused request closes, what the client already sent of it is read and
// dropped (a bounded amount, briefly): closing over unread bytes would reset the connection, and the client
// could lose the answer.
void drainRefused(Connection* connection) {
    char sink[4096];
    size_t drained = 0;
    try {
        // The total is checked before each read, so it can pass 65536 by less than one buffer.
        while (drained < 65536 && connection->waitForData(0, 100000)) {
            const int n = connection->recvData(sink, sizeof sink);
            if (n <= 0)
                break;
            drained += static_cast<size_t>(n);
        }
    } catch (const IException&) {
        // The client closed: nothing is left to protect.
    }
}

} // namespace

// The order matters: the socket is bound first, which settles the port, then the state is
// published, and only then is the listener registered. The first accepted connection thus already
// finds the port that serve compares with its own.
uint16_t PackHttpServer::open(const std::filesystem::path& root, uint16_t port, const std::string& address) {
    ConnectionManager* manager = ConnectionManager::instance();
    if (!manager)
        return 0;
    Endpoint endpoint(address.c_str(), port);
    ISocket socket = ListenerBase::createListenerSocket(endpoint, ASocket::kStream);
    if (!socket.valid()) {
        QX_LOG(AppLog::kError, "CourseServer", "PackHttpServer", "open",
               "Could not listen on " << address.c_str() << " port " << port << ": "
                                      << NetApp::socketErrorText(ISocket::lastError()));
        return 0;
    }
    {
        PackHttpState& state = packHttpState();
        std::lock_guard<std::mutex> hold(state.lock);
        // Made absolute so that a later change of the working directory does not move the served
        // folder.
        state.root = std::filesystem::absolute(root).lexically_normal().string();
        state.port = endpoint.port;
    }
    try {
        manager->addListener(endpoint, socket, kListenerName, false, true, &PackHttpServer::accept);
    } catch (...) {
        // Registration failed: the socket and the published state are undone before the caller
        // gets the exception.
        socket.close(false);
        close();
        throw;
    }
    QX_LOG(AppLog::kNote, "CourseServer", "PackHttpServer", "open",
           "Serving " << root.string().c_str() << " over HTTP on " << address.c_str() << ":"
                      << endpoint.port);
    return endpoint.port;
}

// A request already in progress works on its own copy of the root and is still answered.
void PackHttpServer::close() {
    PackHttpState& state = packHttpState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.root.clear();
    state.port = 0;
}

uint16_t PackHttpServer::port() {
    PackHttpState& state = packHttpState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.port;
}

void PackHttpServer::accept(CountedPointer<Connection> connection) {
    ConnectionManager* manager = ConnectionManager::instance();
    // During shutdown a new connection is closed at once and not handed to the manager.
    if (!manager || ConnectionManager::sm_done.load(std::memory_order_acquire)) {
        if (connection)
            connection->disconnect();
        return;
    }
    manager->add(connection, &PackHttpServer::serve, true);
}

bool PackHttpServer::serve(Connection* connection) {
    if (!connection)
        return false;
    std::string root;
    uint16_t served = 0;
    {
        // Copied under the lock and used after it, so slow clients and disks never hold up other
        // connections.
        PackHttpState& state = packHttpState();
        std::lock_guard<std::mutex> hold(state.lock);
        root = state.root;
        served = state.port;
    }
    bool keep = false;
    try {
        HttpRequestReader reader;
        // The port comparison also turns away connections of an earlier listener after the server
        // was opened again on another port.
        if (served != 0 && connection->localAddress().port == served && readHead(connection, reader)) {
            // Zero stands for "not refused so far": the reader's status counts for a refused head,
            // resolveTarget's for a complete one, and only zero leads to opening the file.
            int status = reader.status();
            std::string relative;
            if (reader.state() == HttpRequestReader::State::kDone)
                status = HttpRequestReader::resolveTarget(reader.target(), relative);
            PackHttpFd file;
            struct stat info {};
            if (status == 0) {
                file.fd = openBelow(root, relative, info);
                status = file.fd >= 0 ? 200 : 404;
            }
            QX_LOG(AppLog::kInfo, "CourseServer", "PackHttpServer", "serve",
                   reader.method().c_str() << " " << reader.target().c_str() << " " << status << " from "
                                           << connection->address());
            if (status == 200) {
                keep = sendFile(connection, file.fd, uint64_t(info.st_size), reader.headOnly(),
                                reader.closeAfter()) &&
                       !reader.closeAfter();
            } else {
                // After a 404 the request head was read whole, so the next request can follow on
                // the same connection; the other refusals end it.
                const bool close = status != 404 || reader.closeAfter();
                sendStatus(connection, status, close, reader.headOnly());
                if (status != 404)
                    drainRefused(connection);
                keep = !close;
            }
        }
    } catch (const IException& e) {
        QX_LOG(AppLog::kInfo, "CourseServer", "PackHttpServer", "serve", "Closing a connection: " << e);
        keep = false;
    }
    // The single exit for a wrong port, an incomplete head, a file cut short, a requested close
    // and a caught exception.
    if (!keep)
        connection->disconnect();
    return keep;
}
