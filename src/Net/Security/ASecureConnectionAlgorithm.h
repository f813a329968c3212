// ASecureConnectionAlgorithm: the channel cipher a connection holds once a secure channel is agreed with its
// peer; it enciphers and deciphers whole messages.
#pragma once

#include "Utils/Text/QXString.h"

class ASecureConnectionAlgorithm {
public:
    virtual ~ASecureConnectionAlgorithm() = default;

    // Each appends its output to `out` and returns the number of bytes appended; a failure is an IException.
    virtual int encrypt(const unsigned char* data, unsigned int length, ByteString& out) = 0;
    virtual int decrypt(const unsigned char* data, unsigned int length, ByteString& out) = 0;
};
