/*
 * Provides a service that handles no request and whose status blob is a fixed single byte,
 * whatever tokens it is given.
 */
#include "AppFramework/Communication/StatusMonitor.h"

#include "Utils/Storage/MemStorage.h"

StatusMonitor_i::StatusMonitor_i(IAppFramework& framework)
    : Interface("StatusMonitor"), m_framework(&framework) {}

bool StatusMonitor_i::dispatch(Request&) {
    return false;
}

ByteString StatusMonitor_i::getStatusBlob(const AuthToken&, const AuthToken&) {
    MemStorage stream(true);
    stream << static_cast<unsigned char>(1);
    return stream.m_buffer;
}
