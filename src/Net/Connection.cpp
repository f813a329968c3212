/*
 * Keeps at most one owned channel cipher per connection and lends it out as a raw pointer, valid
 * until the cipher is replaced.
 */
#include "Net/Connection.h"

#include "Net/ASecureConnectionAlgorithm.h"
#include "Utils/Values/IException.h"

Connection::Connection() = default;

Connection::~Connection() = default;

void Connection::secure(ASecureConnectionAlgorithm* algorithm) {
    // Resetting to the pointer already held would delete the cipher and leave it dangling.
    if (algorithm != m_algorithm.get())
        m_algorithm.reset(algorithm);
}

ASecureConnectionAlgorithm* Connection::algorithm() const {
    if (!m_algorithm)
        throw IException(IException::kNetNotSecure, "not a secure connection");
    return m_algorithm.get();
}
