// OidSetTempl: an ordered set of server object ids (the curriculum's cached data and asset-project data name
// the objects they depend on this way). `W` is the wide integer the engine uses for arithmetic on ids.
#pragma once

#include <set>

#include "Utils/Text/QXString.h"
#include "Utils/Text/StringStream.h"

template <class T, class W> class OidSetTempl : public std::set<T> {
public:
    // Appends the ids in ascending order as unsigned decimals, `separator` between two of them; an empty set
    // appends nothing. Returns `out`.
    QXString<char>& fmtList(QXString<char>& out, char separator) const {
        StringStream text;
        bool first = true;
        for (const T& oid : *this) {
            if (!first)
                text << separator;
            text << static_cast<W>(oid);
            first = false;
        }
        out += text.str();
        return out;
    }
};

using OidSet = OidSetTempl<unsigned int, unsigned long long>;
