// The text records the tests compare with the scripts that write them (tests/data/AppFramework/Text): the
// fonts and styles those records name by index, registered in a scene file, and a script's cases, one
// "name version hex" line each.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/GRAPHICS/Text/IFontDesc.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Text/QXString.h"

namespace texttest {

// Fonts 0 and 1 (Liberation Sans 12; Liberation Serif 20, style 2, weight 1) and styles 0 and 1.
inline void registerRecordFonts(FileBase& file) {
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Sans"), 12, 0, 0, 0.0f, 0));
    file.GetFontTable().RegisterFont(IFontDesc(QXString<char>("Liberation Serif"), 20, 2, 1, 0.0f, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(1, 2, 3), IRGB(4, 5, 6), true, 0, 0, 0));
    file.GetStyleTable().RegisterStyle(IFontStyle(IRGB(7, 8, 9), IRGB(10, 11, 12), false, 1, 1, 0));
}

// A record and the file format version it was written for.
struct RecordCase {
    uint32_t version;
    ByteString bytes;
};

// The cases the script (its path under tests/data) prints, by name.
inline std::map<std::string, RecordCase> recordCases(const std::string& script) {
    std::map<std::string, RecordCase> out;
    std::istringstream lines(testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath(script)}));
    std::string name, version, hex;
    while (lines >> name >> version >> hex)
        out[name] = {uint32_t(std::stoul(version, nullptr, 16)), testsupport::bytes(hex)};
    return out;
}

} // namespace texttest
