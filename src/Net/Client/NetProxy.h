// NetProxy: the SOAP tunnel that carries tunnelled requests. The tunnel installs its implementation at
// start-up; until then every tunnelled request raises IException 3111 "NetProxy instance not loaded.".
#pragma once

class Request;

class NetProxy {
public:
    virtual ~NetProxy() = default;

    // Sends a finalised Request through the tunnel and, for a two-way call, puts the reply message into the
    // same Request.
    virtual void invoke(Request& request) = 0;

    // The installed tunnel's invoke; IException 3111 "NetProxy instance not loaded." without one.
    static void Invoke(Request& request);

    // Installs the tunnel (not owned; it outlives every call); null removes it.
    static void install(NetProxy* proxy);
    static NetProxy* installed();
};
