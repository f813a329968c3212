// URLHandOver: hands a URL from a second launch of the program to the instance that runs already. The running
// instance listens on a Unix socket "orrindal-url.sock" in $XDG_RUNTIME_DIR (the user's private run-time
// folder), made with mode 0600; it takes a URL only from a peer of its own user id (SO_PEERCRED) and only up
// to AppSequencer::kMaxURLLength bytes. Without $XDG_RUNTIME_DIR there is no hand-over.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class URLHandOver {
public:
    using Receiver = std::function<void(const std::string& url)>;

    URLHandOver() = default;
    ~URLHandOver();
    URLHandOver(const URLHandOver&) = delete;
    URLHandOver& operator=(const URLHandOver&) = delete;

    // The socket's path; empty without $XDG_RUNTIME_DIR.
    static std::string socketPath();
    // Whether the text is one of the program's URLs (scheme "orrindal", case ignored).
    static bool isOurURL(const char* text);
    // Sends the URL to the running instance; true when one took it.
    static bool sendToRunning(const std::string& url);

    // Starts listening (a socket left behind by an ended instance is replaced); `receiver` runs on the
    // listening thread for each URL. False when another instance listens or the socket cannot be made.
    bool listen(Receiver receiver);
    // Stops listening and removes the socket.
    void stop();

private:
    void run();

    Receiver m_receiver;
    std::string m_path;
    int m_socket = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
