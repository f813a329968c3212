// The boxes that stop start-up, as a teacher or an IT admin meets them: each names the actual cause in words
// of the desktop (the file, the folder, the store, the scene) and what to do, with a caption that fits the
// cause (a local fault is no network error); the error code and the stage are in the log, not in the box.
// Each case starts the real program with its fault in place, answers its boxes headless, and reads the boxes
// from its log and its exit status.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KelvoryApp/Program/ProgramCopy.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedEnv.h"

namespace programmessages {

namespace fs = std::filesystem;
using testsupport::readFile;

using testsupport::boxesIn;
using Box = testsupport::LoggedBox;

// The program's copy (ProgramCopy.h) started to its end with its fault in place.
class StartUpFaults : public programcopy::ProgramCopy {
protected:
    // Runs the program to its end (with up to two minutes for it), answering its boxes.
    std::unique_ptr<testsupport::StartedProgram> runToEnd(const std::vector<std::string>& args = {}) {
        auto run = start(args);
        EXPECT_TRUE(run->ok());
        EXPECT_TRUE(run->waitForEnd(120)) << "still running: " << run->err();
        return run;
    }
};

// Each fault stops start-up with one box of the caption given whose text names the cause (and what to do);
// none blames the network, none begins with the error code, and the log holds the code and the stage.
TEST_F(StartUpFaults, EachStartUpFaultIsNamedInItsBoxWithTheCodeInTheLogOnly) {
    const std::string notAFolder = m_dir / "not-a-folder";
    testsupport::writeFile(notAFolder, "x");
    const struct {
        const char* how;
        std::function<void()> fault;
        std::vector<std::string> args;
        std::vector<std::pair<const char*, std::string>> env; // variable, value
        const char* caption;
        std::vector<std::string> said; // in the box's text
    } cases[] = {
        {"no defaults file",
         [&] { fs::remove(defaults()); },
         {},
         {},
         "Error",
         {"The program's defaults file " + defaults() +
              " is missing: its stores and login scene are unknown. Reinstall the program.",
          "Start-up found the cause on this computer:"}},
        {"a store folder that is not there",
         [&] {
             writeDefaults("[AppConfig]\nLoginScene = Samples.Welcome\nUsePackFiles = false\n[Download]\n"
                           "assetSearchPath = samples\n[samples]\ntype = fs\npath = " +
                           (m_dir / "gone/samples") + "\n");
         },
         {},
         {},
         "Error",
         {" in none of the stores Orrindal looks in: samples (the folder " + (m_dir / "gone/samples") + ")",
          "The folder " + (m_dir / "gone/samples") +
              " of the store \"samples\" cannot be used: No such file or directory. Mend its path (section "
              "[samples] of the settings)"}},
        {"a search path naming a store no section describes",
         [&] {
             writeDefaults(goodDefaults());
             testsupport::writeFile(m_home.userIni(), "[Download]\nassetSearchPath = nosuch\n");
         },
         {},
         {},
         "Error",
         {"The search path names the store \"nosuch\", which no section [nosuch] of the settings describes: "
          "add or mend that section, or take the name out of the search path (assetSearchPath)."}},
        {"-r naming a scene no store holds",
         [&] { fs::remove(m_home.userIni()); },
         {"-r", "No.Such"},
         {},
         "Error",
         {"The login scene No.Such is in none of the stores Orrindal looks in: samples (the folder " +
              store() + ").",
          "Check its name: it comes from option -r."}},
        {"-r naming no scene at all",
         [] {},
         {"-r", "NoDot"},
         {},
         "Error",
         {"The login scene name \"NoDot\" is not of the form project.scene (for example Main.OrrindalLogin). "
          "It comes from option -r."}},
        {"a data folder that cannot be made",
         [] {},
         {},
         {{"XDG_DATA_HOME", notAFolder + "/data"}},
         "Error",
         {"The data folder " + notAFolder +
              "/data/orrindal (XDG_DATA_HOME) for the learners' data cannot be "
              "used: Not a directory.",
          "Make it a folder you can write, or set XDG_DATA_HOME to one, then start Orrindal again."}},
        {"a configuration folder that cannot be made",
         [] {},
         {},
         {{"XDG_CONFIG_HOME", notAFolder + "/config"}},
         "Error",
         {"The configuration folder " + notAFolder +
          "/config/orrindal (XDG_CONFIG_HOME) for QX.Ini and the keys cannot be used: Not a directory."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        fs::remove_all(m_home.data());
        fs::remove_all(m_home.cache());
        writeDefaults(goodDefaults());
        fs::remove(m_home.userIni());
        c.fault();
        std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
        for (const auto& [name, value] : c.env)
            env.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
        auto run = runToEnd(c.args);
        EXPECT_TRUE(run->exitedWith(2)) << run->status() << run->err();
        const std::string err = run->err();
        const std::vector<Box> boxes = boxesIn(err);
        ASSERT_EQ(boxes.size(), 1u) << err;
        EXPECT_EQ(boxes[0].caption, c.caption) << err;
        for (const std::string& said : c.said)
            EXPECT_NE(boxes[0].text.find(said), std::string::npos) << said << "\nin\n" << boxes[0].text;
        EXPECT_NE(boxes[0].text.rfind("Error code", 0), 0u) << boxes[0].text;
        EXPECT_EQ(boxes[0].text.find("Error code"), std::string::npos) << boxes[0].text;
        for (const char* wrong : {"Check your network connection", "Connect to a Network!", "Network error",
                                  "Fatal Error!", "First frame"})
            EXPECT_EQ(err.find(wrong), std::string::npos) << wrong << " in " << err;
        EXPECT_TRUE(err.find("Error code ") != std::string::npos ||
                    err.find("error code ") != std::string::npos)
            << "the code and the stage are in the log: " << err;
    }
}

// Start-up ends with error 2 (a data folder another instance holds): the box names the folder and the process
// that holds it, the code stays in the log.
TEST_F(StartUpFaults, AnotherInstanceOnTheDataFolderIsNamedWithItsProcess) {
    testsupport::ScopedEnv frames{"ORRINDAL_EXIT_AFTER_FRAMES", std::nullopt};
    auto first = start({}, "first-");
    ASSERT_TRUE(first->waitForError("First frame", 120)) << first->err();
    auto second = runToEnd();
    EXPECT_TRUE(second->exitedWith(2)) << second->status() << second->err();
    const std::vector<Box> boxes = boxesIn(second->err());
    ASSERT_EQ(boxes.size(), 1u) << second->err();
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text.rfind("Orrindal is already running with the data folder " +
                                      m_home.data().string() + " (process " + std::to_string(first->pid()) +
                                      ").",
                                  0),
              0u)
        << boxes[0].text;
    EXPECT_NE(second->err().find("Error code 2 during startup at stage 7"), std::string::npos)
        << second->err();
    kill(first->pid(), SIGTERM);
    EXPECT_TRUE(first->waitForEnd(60));
}

} // namespace programmessages
