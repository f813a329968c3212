/*
 * Receives and broadcasts requests that fit into one datagram. The receiving constructor calls
 * getNextMessage, which lets getMessageHeader fill and check the buffer and then has the names
 * parsed. An IException from either step's checks is logged and ends in clearRefused, so m_taken
 * turns true only once both have passed.
 */
#include "Net/Transport/Message.h"

#include <cstring>

#include "Net/Transport/DataGram.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Values/IException.h"

namespace {

constexpr IException::Code kMessageRefused = static_cast<IException::Code>(3072);

// Goes through memcpy because the pointer need not be aligned; the value is in this machine's byte
// order, so the caller still has to swap it.
uint32_t messageLoadU32(const unsigned char* p) noexcept {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

Message::Message(const QXString<char>& interfaceName, const QXString<char>& command, DataGram* datagram)
    : Request(interfaceName, command, datagram) {}

Message::Message(DataGram& datagram) : Request(&datagram) {
    getNextMessage();
}

Message::~Message() = default;

void Message::clearRefused() {
    m_taken = false;
    m_interface.clear();
    m_command.clear();
    m_buffer.m_buffer.clear();
    m_buffer.m_position = 0;
    m_headerLength = 0;
}

bool Message::getMessageHeader() {
    Connection* c = m_connection.get();
    // Thrown outside the try block, so a missing connection reaches the caller as an exception,
    // while a refused datagram only gives false.
    if (!c)
        throw IException(kMessageRefused, "Attempting to read message header from NULL connection.");
    try {
        // One byte more than a message may have: a longer datagram shows as too long instead of being cut.
        ByteString& bytes = m_buffer.m_buffer;
        bytes.assign(cm_maxMessageSize + 1, 0);
        const int received = c->recvData(reinterpret_cast<char*>(bytes.data()), cm_maxMessageSize + 1);
        // Compared as signed numbers: a result of -1 is refused here, where an unsigned comparison
        // would take it for a huge length.
        if (received < static_cast<int>(cm_hdrSize)) {
            bytes.clear();
            throw IException(kMessageRefused, "Message is not a valid message!!!");
        }
        bytes.resize(static_cast<size_t>(received));
        if (bytes[0] != cm_magicFirst || bytes[1] != cm_magicPlain || bytes[2] > 1)
            throw IException(kMessageRefused, "Not valid header on incoming request.");
        m_senderOrder = bytes[2] == 0 ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
        m_replyExpected = bytes[3] != 0;
        uint32_t total = messageLoadU32(&bytes[4]);
        if (swapNeeded())
            total = __builtin_bswap32(total);
        if (total < cm_hdrSize)
            throw IException(kMessageRefused, "Message size specified is invalid!!!");
        // Either length can be the excessive one, and the log names the stated one first: 600
        // stated logs 600, while 100 stated with 513 received logs 513.
        if (total > cm_maxMessageSize || static_cast<uint32_t>(received) > cm_maxMessageSize) {
            QX_LOG(AppLog::kError, "Net", "Message", "getMessageHeader",
                   "Maximum Message Size ("
                       << cm_maxMessageSize << " bytes) is too small for Message of "
                       << (total > cm_maxMessageSize ? total : static_cast<uint32_t>(received)) << " bytes");
            throw IException(kMessageRefused, "Maximum message size exceeded!!!");
        }
        // The stated length is the datagram's: never filled up from whatever the buffer held before.
        if (total != static_cast<uint32_t>(received))
            throw IException(kMessageRefused, "Message size specified is invalid!!!");
        m_buffer.m_position = cm_hdrSize;
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Message", "getMessageHeader", "Caught " << e);
        clearRefused();
        return false;
    }
}

bool Message::getNextMessage() {
    // Cleared before the header is read, so that the exception for a missing connection cannot
    // leave the previous datagram's true behind.
    m_taken = false;
    if (!getMessageHeader())
        return false;
    try {
        parseMessageHeader();
        m_taken = true;
        return true;
    } catch (const IException& e) {
        QX_LOG(AppLog::kDebug, "Net", "Message", "getNextMessage", "Caught " << e);
        clearRefused();
        return false;
    }
}

void Message::broadcast() {
    DataGram* datagram = dynamic_cast<DataGram*>(m_connection.get());
    if (!datagram)
        return;
    // The copy keeps the port; an address already without a host is not set again.
    if (!datagram->address().host.empty()) {
        Endpoint everyone = datagram->address();
        everyone.host.clear();
        datagram->address(everyone);
    }
    send();
}
