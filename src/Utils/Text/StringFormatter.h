// StringFormatter: escape-letter templates ("%b/%f/%v.ver") and character or substring replacement.
#pragma once

#include <map>

#include "Utils/Text/QXString.h"

class StringFormatter {
public:
    // How a template map's values reach the text: by value, or through a pointer.
    struct StringPassThru {
        static const QXString<char>& get(const QXString<char>& v) { return v; }
    };
    struct StringPtrPassThru {
        static const QXString<char>& get(const QXString<char>* v) {
            return v ? *v : QXString<char>::cm_empty;
        }
    };

    using CharMap = std::map<char, QXString<char>>;
    using CharPtrMap = std::map<char, const QXString<char>*>;
    using StringMap = std::map<QXString<char>, QXString<char>>;

    // Appends `tmpl` to `out` with every escape `escape`+letter replaced by the letter's map value; a doubled
    // escape gives one escape; an escape with an unknown letter is dropped with the letter, as is a trailing
    // escape. `reserve` 0 reserves the template's length plus the lengths of all values.
    static QXString<char>& format(QXString<char>& out, const QXString<char>& tmpl, const CharMap& map,
                                  char escape, size_t reserve = 0) {
        return formatWith<StringPassThru>(out, tmpl, map, escape, reserve);
    }
    static QXString<char>& format(QXString<char>& out, const QXString<char>& tmpl, const CharPtrMap& map,
                                  char escape, size_t reserve = 0) {
        return formatWith<StringPtrPassThru>(out, tmpl, map, escape, reserve);
    }

    // Appends `text` with every `from` replaced by `to`.
    static QXString<char>& xform(QXString<char>& out, const QXString<char>& text, char from, char to);
    // Appends `text` with every character that is a key replaced by its value.
    static QXString<char>& xform(QXString<char>& out, const QXString<char>& text, const CharMap& map);
    // Sets `out` to `text`, then replaces, key by key in ascending order, every occurrence of the key by its
    // value. The search resumes after an inserted value, so a value that contains its key still terminates.
    static QXString<char>& xform(QXString<char>& out, const QXString<char>& text, const StringMap& map);

private:
    template <class PassThru, class Map>
    static QXString<char>& formatWith(QXString<char>& out, const QXString<char>& tmpl, const Map& map,
                                      char escape, size_t reserve) {
        if (reserve == 0) {
            reserve = tmpl.size();
            for (const auto& [key, value] : map)
                reserve += PassThru::get(value).size();
        }
        out.reserve(out.size() + reserve);
        size_t pos = 0;
        while (pos < tmpl.size()) {
            size_t e = tmpl.find(escape, pos);
            if (e == QXString<char>::npos) {
                out.append(tmpl, pos, QXString<char>::npos);
                break;
            }
            out.append(tmpl, pos, e - pos);
            if (e + 1 >= tmpl.size())
                break;
            char c = tmpl[e + 1];
            auto it = map.find(c);
            if (it != map.end())
                out.append(PassThru::get(it->second));
            else if (c == escape)
                out.push_back(escape);
            pos = e + 2;
        }
        return out;
    }
};
