// A Connection whose peer is a byte string: reads, peeks and waits serve the bytes in order (a read past
// their end is the peer's close, 3101), sends are swallowed. For fuzz targets of readers of peers' messages.
#pragma once

#include <algorithm>
#include <cstring>

#include "Net/Transport/Connection.h"
#include "Utils/Values/IException.h"

class MemoryConnection : public Connection {
public:
    MemoryConnection(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    void sendData(const char*, unsigned) override {}
    void readData(char* buffer, unsigned length) override {
        if (length > m_size - m_at)
            throw IException(static_cast<IException::Code>(3101), "closed");
        std::memcpy(buffer, m_data + m_at, length);
        m_at += length;
    }
    int recvData(char* buffer, unsigned size) override {
        const size_t n = std::min<size_t>(size, m_size - m_at);
        if (n == 0 && size != 0)
            throw IException(static_cast<IException::Code>(3101), "closed");
        std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        return static_cast<int>(n);
    }
    int peekData(char* buffer, unsigned size) override {
        const size_t n = std::min<size_t>(size, m_size - m_at);
        std::memcpy(buffer, m_data + m_at, n);
        return static_cast<int>(n);
    }
    // What remains is all there is: nothing waiting once it is read.
    int peekWaiting(char* buffer, unsigned size) override {
        return m_at < m_size ? peekData(buffer, size) : ISocket::kNothingWaiting;
    }
    bool waitForData(long, long) override { return m_at < m_size; }
    bool waitForData() override { return m_at < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};
