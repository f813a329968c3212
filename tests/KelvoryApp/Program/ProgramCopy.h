// A copy of the built program with its resources ("defaults.ini" naming the copy's store, the store, the
// icon) that a test may damage, run under a private X server with folders of its own: offline, its boxes
// answered (headless), ending after 20 frames.
//
//     class StartUpFaults : public programcopy::ProgramCopy {};
//     TEST_F(StartUpFaults, ...) { std::filesystem::remove(defaults()); auto run = start(); ... }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StartedProgram.h"
#include "TestSupport/World/World.h"

namespace programcopy {

class ProgramCopy : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_world.ok()) << m_world.why();
        namespace fs = std::filesystem;
        const fs::path bin = fs::path(testsupport::builtProgram("orrindal")).parent_path();
        fs::create_directories(m_prog);
        std::error_code linked;
        fs::create_hard_link(bin / "orrindal", m_prog + "/orrindal", linked);
        if (linked)
            fs::copy_file(bin / "orrindal", m_prog + "/orrindal");
        fs::copy_file(bin / "orrindal.png", m_prog + "/orrindal.png");
        fs::copy(bin / "samples", store(), fs::copy_options::recursive);
        writeDefaults(goodDefaults());
        m_world.stayOffline();
    }
    std::string store() const { return m_prog + "/samples"; }
    std::string defaults() const { return m_prog + "/defaults.ini"; }
    // The copy's defaults as installed: the sample scene as the login scene, in a window, the copy's store.
    std::string goodDefaults() const {
        return "[AppConfig]\nLoginScene = Samples.Welcome\nRunInWindow = true\nUsePackFiles = false\n\n"
               "[Download]\nassetSearchPath = samples\n\n[samples]\ntype = fs\npath = " +
               store() + "\n";
    }
    void writeDefaults(const std::string& text) const { testsupport::writeFile(defaults(), text); }
    // Starts the copy with the arguments, its standard output and error in "<name>out.txt" and
    // "<name>err.txt" of the test's folder.
    std::unique_ptr<testsupport::StartedProgram> start(const std::vector<std::string>& args = {},
                                                       const std::string& name = "") {
        std::vector<std::string> argv{m_prog + "/orrindal"};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<testsupport::StartedProgram>(argv, m_dir / (name + "out.txt"),
                                                             m_dir / (name + "err.txt"));
    }

    testsupport::ScopedTempDir m_dir;
    const std::string m_prog = m_dir / "prog";
    testsupport::World m_world{m_dir.path(), {.exitAfterFrames = 20}};
    const testsupport::ProgramHome& m_home = m_world.home();
};

} // namespace programcopy
