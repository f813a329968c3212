// Message: a Request carried whole in one UDP datagram, in the plain form ("QX"), 16 to 512 bytes, that can
// be broadcast on the datagram's port. An incoming message is read from a DataGram when it is made; a
// datagram that is refused leaves an empty message (no names), which dispatches nothing.
#pragma once

#include "Net/Wire/Request.h"

class DataGram;

class Message : public Request {
public:
    // The longest datagram a message may be.
    static constexpr uint32_t cm_maxMessageSize = 512;

    // An outgoing message to `command` of `interfaceName`, sent on the datagram.
    Message(const QXString<char>& interfaceName, const QXString<char>& command, DataGram* datagram);
    // An incoming message: receives one datagram and reads its names; refused: an empty message.
    explicit Message(DataGram& datagram);
    ~Message() override;

    // Receives one datagram and checks its header: at least 16 bytes, the plain magic, a stated length from
    // 16 to 512 that equals the bytes received. False (logged) when refused; IException 3072 "Attempting to
    // read message header from NULL connection." without a datagram.
    bool getMessageHeader() override;
    // getMessageHeader, then the names; false when either fails (the message is then empty).
    bool getNextMessage() override;
    // Sends the message to every host of the local network on the datagram's port: the datagram's address
    // loses its host for good (which switches broadcasting on), then one send.
    void broadcast();
    // Whether a datagram was taken and its names read.
    bool taken() const noexcept { return m_taken; }

private:
    // Forgets what a refused datagram left: no names, an empty buffer.
    void clearRefused();

    bool m_taken = false;
};
