// WebDriverPeer: the client of one request of the automation server, as the code that answers the request
// sees it: where its reply goes. The server's connections are peers (WebDriverServer); tests and the fuzz
// targets give peers of their own that keep what is sent.
#pragma once

#include <cstddef>

class WebDriverPeer {
public:
    virtual ~WebDriverPeer() = default;

    // Sends every byte of `data`; false when the client can no longer be reached (nothing more reaches it).
    virtual bool send(const char* data, size_t size) = 0;
};
