// URLHandOver: hands a URL from a second launch of the program to the instance that runs already. The running
// instance listens on a Unix socket "orrindal-url.sock" made with mode 0600 in $XDG_RUNTIME_DIR (the user's
// private run-time folder) or, without that variable, in the user's data folder ($XDG_DATA_HOME/orrindal);
// where that path is too long for a socket, on a name in the abstract namespace made of the user id and a
// hash of the data folder. Each side takes the other only when it runs as the same user (SO_PEERCRED: a
// socket of another user that took the name is neither handed a URL nor heard), and the listener takes only
// up to AppSequencer::kMaxURLLength bytes.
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

    // The socket's file; empty when the socket has a name in the abstract namespace, or no place at all.
    static std::string socketPath();
    // Where the socket is, as the log names it ("@name" for an abstract one).
    static std::string socketName();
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
