// Writes the program's manual page: write_man_page <file> <version>. The page is made from the table that
// `orrindal --help` prints (CommandLine), so the two say the same.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "KelvoryApp/CommandLine.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: write_man_page <file> <version>" << std::endl;
        return 2;
    }
    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << CommandLine::manPage(argv[2]);
        if (!out) {
            std::cerr << "cannot write " << temporary << std::endl;
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "cannot write " << path << std::endl;
        return 1;
    }
    return 0;
}
