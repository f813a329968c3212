// The start-up step that installs the application's fonts: the folder's font files reach the font manager
// (and are then found by their own family), the banner and the folder are logged, and "InstallFonts" false
// turns the step off.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "AppFramework/Framework/Runtime/LocalFonts.h"
#include "AppFramework/GRAPHICS/Fonts/FontManager.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/System/OS.h"

namespace localfontstest {

struct Chain {
    Chain() {
        user = new MemoryConfigFile(true);
        chain.insertConfig(user, true, QX::ConfigChain::ROLE_USER);
    }
    QX::ConfigChain chain;
    MemoryConfigFile* user;
};

TEST(LocalFonts, FolderIsNextToTheLaunchedProgram) {
    QXString<char> dir, exe;
    OS_GetLaunchedDir(dir, exe);
    const std::string folder = LocalFontsFolder();
    EXPECT_EQ(folder.rfind(std::string(dir), 0), 0u) << folder;
    EXPECT_NE(folder.find("../Resources/Fonts"), std::string::npos) << folder;
}

TEST(LocalFonts, InstallsTheFolderFontsWhenConfigured) {
    testsupport::ScopedTempDir dir;
    // Fonts (one in upper case), a file that is no font by its name, and a sub-folder that is not searched.
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "First.ttf");
    std::filesystem::copy_file("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
                               dir / "SECOND.TTF");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "notes.txt");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "sub/Third.ttf");

    Chain chain;
    IAppFrameworkConfigurationData config(&chain.chain, QXString<char>(dir.path()), nullptr);
    Orrindal::FontManager fonts;
    testsupport::LogCapture log;
    EXPECT_EQ(InstallLocalFonts(config, fonts, QXString<char>(dir.path())), 2);
    EXPECT_EQ(fonts.GetNumFontsInFamily("DejaVu Sans"), 1);
    EXPECT_EQ(fonts.GetNumFontsInFamily("Liberation Serif"), 1);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].text.find("--------------------- Installing Local Fonts ---------------------"),
              std::string::npos)
        << lines[0].text;
    EXPECT_NE(lines[1].text.find("Looking for fonts in: " + dir.path()), std::string::npos) << lines[1].text;

    // A folder that is not there: nothing installed, and the log says there is none (never that fonts are
    // looked for in it).
    Orrindal::FontManager none;
    testsupport::LogCapture missing;
    const std::string gone = dir / "no-such-fonts";
    EXPECT_EQ(InstallLocalFonts(config, none, QXString<char>(gone.c_str())), 0);
    const auto missingLines = missing.lines();
    ASSERT_EQ(missingLines.size(), 1u);
    EXPECT_NE(missingLines[0].text.find("No program fonts to install: there is no folder " + gone),
              std::string::npos)
        << missingLines[0].text;

    // Turned off: nothing installed, nothing logged.
    chain.user->insert("AppConfig", "InstallFonts", IVariant(false));
    chain.chain.rebuildCache();
    Orrindal::FontManager other;
    testsupport::LogCapture quiet;
    EXPECT_EQ(InstallLocalFonts(config, other, QXString<char>(dir.path())), 0);
    EXPECT_EQ(other.GetNumFontsInFamily("DejaVu Sans"), 0);
    EXPECT_TRUE(quiet.lines().empty());
}

} // namespace localfontstest
