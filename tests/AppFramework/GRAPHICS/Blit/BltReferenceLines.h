// The output of the row functions' reference scripts: a "palette <hex>" line (256 four-byte entries) and one
// "case <function> key=value ..." line per case, values in hexadecimal bytes ("-" for none) or numbers.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/Hex.h"

namespace bltreference {

// "-" stands for no bytes: testsupport::bytes ignores its lone character.
inline std::vector<uint8_t> fromHex(const std::string& hex) {
    const ByteString b = testsupport::bytes(hex);
    return std::vector<uint8_t>(b.begin(), b.end());
}

inline std::string toHex(const std::vector<uint8_t>& v) {
    return v.empty() ? "-" : testsupport::hex(v.data(), v.size());
}

struct ReferenceCase {
    std::string line;
    std::string fn;
    std::map<std::string, std::string> fields;
    long num(const char* key) const { return std::stol(fields.at(key)); }
};

struct ReferenceLines {
    std::vector<uint8_t> palette; // empty when the script printed none
    std::vector<ReferenceCase> cases;
    std::vector<std::string> others; // lines of neither kind
};

inline ReferenceLines readReferenceLines(const std::string& text) {
    ReferenceLines out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "palette") {
            std::string hex;
            words >> hex;
            out.palette = fromHex(hex);
            continue;
        }
        if (head != "case") {
            out.others.push_back(line);
            continue;
        }
        ReferenceCase c;
        c.line = line;
        words >> c.fn;
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            c.fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        out.cases.push_back(c);
    }
    return out;
}

} // namespace bltreference
