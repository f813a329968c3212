// The key codes (tKey) of the keyboard's keys, each with the X keysym that names the key on a US layout
// (tests/data/Graphics/key_code_keysyms.txt): what xdotool types and xmodmap lists for each key.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport/RunProgram.h"

namespace testsupport {

inline std::vector<std::pair<std::string, int>> keyCodeKeysyms() {
    std::ifstream in(dataPath("Graphics/key_code_keysyms.txt"));
    std::vector<std::pair<std::string, int>> keys;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string keysym;
        int key = 0;
        if (fields >> keysym >> key)
            keys.emplace_back(keysym, key);
    }
    return keys;
}

} // namespace testsupport
