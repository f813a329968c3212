// IResSuper: the resource supervisor's client. So far the server's published runtime format version, which
// the asset files check against; the server side installs the real query at start-up.
#pragma once

#include <cstdint>
#include <functional>

class IResSuper {
public:
    using Query = std::function<uint32_t()>;

    // The runtime format version the server publishes. Throws IException (kNet) when no query is installed or
    // the server cannot be asked.
    static uint32_t getPubRTFormatVersion();
    // An empty query removes it.
    static void installPubRTFormatVersionQuery(Query query);
};
