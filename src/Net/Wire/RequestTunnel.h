// RequestTunnel: the hook through which the invocation hands over a tunnelled Request. The SOAP tunnel
// (NetProxy) installs itself here when the program starts; without a tunnel every tunnelled request raises
// IException 3111 "NetProxy instance not loaded.".
#pragma once

class Request;

class RequestTunnel {
public:
    virtual ~RequestTunnel() = default;

    // Sends a finalised Request through the tunnel and, for a two-way call, puts the reply message into the
    // same Request.
    virtual void invoke(Request& request) = 0;

    // The installed tunnel's invoke; IException 3111 "NetProxy instance not loaded." without one.
    static void Invoke(Request& request);

    // Installs the tunnel (not owned; it outlives every call); null removes it. Answers the previous one.
    static RequestTunnel* install(RequestTunnel* tunnel);
    static RequestTunnel* installed();
};
