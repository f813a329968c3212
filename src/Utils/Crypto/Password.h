// Password: a clear-text password with its salted one-way hash, the crypt text "$1$" + salt + "$" + 22 Base64
// characters, and the check of other clear texts against a stored crypt text.
//
// The hash is a single salted MD5 construction with no iterations. It is kept because stored login caches and
// the server compare crypt texts made this way; it is not a defence against guessing a stolen crypt text.
#pragma once

#include "Utils/Text/QXString.h"

class Password {
public:
    // The clear text is `clear`; the crypt text is encrypt(salt). An empty `salt` makes a fresh one; a stored
    // crypt text as `salt` reuses its salt, so the result equals it when `clear` is the same password.
    Password(const QXString<char>& clear, const QXString<char>& salt);
    virtual ~Password();

    // Sets the clear text and makes a new crypt text with a fresh salt.
    virtual void clearText(const QXString<char>& clear);
    virtual QXString<char> clearText() const;
    virtual QXString<char> cryptText() const;
    // Whether `candidate` hashed with this crypt text's salt gives this crypt text (compared in constant
    // time).
    virtual bool validate(const QXString<char>& candidate) const;

    // Recomputes the crypt text from the clear text. `salt`: empty for a fresh random salt of 8 Base64
    // characters; a text starting with "$1$" gives the (at most 8) characters after the tag up to the next
    // "$"; any other text is the salt as it stands.
    void encrypt(const QXString<char>& salt);

private:
    QXString<char> m_clearText;
    QXString<char> m_cryptText;
};
