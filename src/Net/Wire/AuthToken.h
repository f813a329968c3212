// AuthToken: the login token that the server issues and every authenticated command carries: the user's
// object id and the token text.
#pragma once

#include <cstdint>

#include "Utils/Text/QXString.h"

class Request;
class Storage;

class AuthToken {
public:
    AuthToken() = default;
    AuthToken(unsigned int user, const QXString<char>& token) : token(token), user(user) {}
    AuthToken(const AuthToken&) = default;
    AuthToken& operator=(const AuthToken&) = default;
    virtual ~AuthToken() = default;

    QXString<char> token;
    // The logged-in user's object id; all bits set when nobody is logged in.
    unsigned int user = 0;
};

// In a Request: the user (unsigned int), then the token (string).
Request& operator<<(Request& r, const AuthToken& t);
Request& operator>>(Request& r, AuthToken& t);

// In a Storage: the user as an unsigned 32-bit number, then the token as a string.
Storage& operator<<(Storage& s, const AuthToken& t);
Storage& operator>>(Storage& s, AuthToken& t);
