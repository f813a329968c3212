// The road tests' program with pack files in use: its pack cache in a folder of the test's, filled from the
// course server's HTTP file server, which the program's HTTP store ("web") names by its port.
//
//     m_world.writeCourseConfig(roadfixture::packFilesConfig(m_port, server().httpPort(), m_dir / "packs"));
//     ... the server started again: its HTTP file server listens on another port ...
//     ASSERT_TRUE(roadfixture::pointPacksAt(m_home.userIni(), before, server().httpPort()));
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport/FileContents.h"
#include "TestSupport/World/Program.h"

namespace roadfixture {

// The configuration of a program on the course server at `port` with pack files in use, fetched from the
// server's HTTP file server at `http` into the pack cache `packs`.
inline testsupport::CourseConfig packFilesConfig(unsigned short port, unsigned short http,
                                                 const std::filesystem::path& packs) {
    return {.port = port,
            .appConfig = "UsePackFiles = true\n",
            .stores = "samples localStore packStore web course",
            .sections = "[web]\ntype = http\nurl = http://127.0.0.1:" + std::to_string(http) +
                        "\n\n[packStore]\npath = " + packs.string() + "\n"};
}

// Points the program's HTTP store at the server's HTTP file server on port `to` instead of `from`, the rest
// of the configuration as the program left it; false when the configuration does not name `from`.
inline bool pointPacksAt(const std::filesystem::path& userIni, unsigned short from, unsigned short to) {
    std::string text = testsupport::readFile(userIni.string());
    const std::string before = "http://127.0.0.1:" + std::to_string(from) + "\n";
    const size_t at = text.find(before);
    if (at == std::string::npos)
        return false;
    text.replace(at, before.size(), "http://127.0.0.1:" + std::to_string(to) + "\n");
    std::ofstream(userIni, std::ios::trunc) << text;
    return true;
}

} // namespace roadfixture
