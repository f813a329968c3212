// The font manager over real font files: Liberation and DejaVu faces copied under the alias table's names
// into a temporary folder, lookups checked against what fontconfig's own fc-match answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AppFramework/GRAPHICS/Fonts/FontManager.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SystemLogCapture.h"
#include "Utils/Log/ILogMgr.h"

namespace fontmanagertest {

using Orrindal::FontManager;
using testsupport::ScopedTempDir;

const std::string kSansRegular = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
const std::string kSansBold = "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string copyFont(const ScopedTempDir& dir, const std::string& from, const std::string& name) {
    const std::string to = dir / name;
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

std::string fcMatchFamily(const std::string& family, const std::string& style = "") {
    std::string out = testsupport::runProgram({"fc-match", "-f", "%{family[0]}", family + style});
    return out;
}

TEST(FontManager, StyleTableKeysDecideWhichFileAStyleGets) {
    ScopedTempDir dir;
    FontManager fonts;
    // The regular face under the bold name: the style table, not the file, decides its key (1, 700, 5, 0).
    const auto bold = copyFont(dir, kSansRegular, "qxReportSchoolRg-Bold.otf");
    const auto regular = copyFont(dir, kDejaVu, "qxReportSchoolRg-Regular.otf");
    EXPECT_EQ(fonts.GetNumFontsInFamily("Report School Rg"), 0);
    ASSERT_TRUE(fonts.InstallFont(bold));
    EXPECT_EQ(fonts.GetNumFontsInFamily("Report School Rg"), 1);
    EXPECT_EQ(fonts.GetNumFontsInFamily("Liberation Sans"), 0); // registered under the alias only
    ASSERT_TRUE(fonts.InstallFont(regular));
    EXPECT_EQ(fonts.GetNumFontsInFamily("Report School Rg"), 2);

    struct Case {
        bool bold, italic;
        std::string path;
    } cases[] = {
        {true, false, bold},
        {false, false, regular},
        // No exact key: the first entry (weight 400) answers.
        {true, true, regular},
        {false, true, regular},
    };
    for (const auto& c : cases) {
        auto face = fonts.GetTypeface("Report School Rg", c.bold, c.italic);
        ASSERT_TRUE(face) << c.bold << c.italic;
        EXPECT_EQ(face->Path(), c.path) << c.bold << c.italic;
    }
    // Family names compare exactly.
    auto other = fonts.GetTypeface("report school rg", false, false);
    ASSERT_TRUE(other);
    EXPECT_NE(other->Path(), regular);
}

TEST(FontManager, InstallRefusesDuplicatesAndUnreadableFiles) {
    ScopedTempDir dir;
    FontManager fonts;
    const auto face = copyFont(dir, kDejaVu, "PressStart2P-Regular.ttf");
    EXPECT_TRUE(fonts.InstallFont(face));
    EXPECT_FALSE(fonts.InstallFont(face));
    EXPECT_EQ(fonts.GetNumFontsInFamily("Press Start 2P"), 1);
    { std::ofstream(dir / "broken.ttf") << "not a font at all"; }
    // A truncated copy of a real font.
    {
        std::ifstream in(kSansRegular, std::ios::binary);
        std::string head(200, '\0');
        in.read(head.data(), 200);
        std::ofstream(dir / "short.ttf", std::ios::binary) << head;
    }
    EXPECT_FALSE(fonts.InstallFont(dir / "broken.ttf"));
    EXPECT_FALSE(fonts.InstallFont(dir / "short.ttf"));
    EXPECT_FALSE(fonts.InstallFont(dir / "missing.ttf"));
    EXPECT_FALSE(fonts.InstallFont(""));
    EXPECT_EQ(fonts.InstallFonts({dir / "broken.ttf", copyFont(dir, kSansBold, "b.ttf"), face}), 1);
    // A file with its own style: weight 700 of the OS/2 table makes type 1.
    auto bold = fonts.GetTypeface("Liberation Sans", true, false);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->Path(), dir / "b.ttf");
    EXPECT_EQ(bold->Weight(), 700);
}

TEST(FontManager, UninstallRemovesTheKeyTheFileWasRegisteredUnder) {
    ScopedTempDir dir;
    auto fonts = std::make_unique<FontManager>();
    const auto bold = copyFont(dir, kSansRegular, "qxReportSchoolRg-Bold.otf");
    const auto own = copyFont(dir, kDejaVu, "PressStart2P-Regular.ttf");
    ASSERT_TRUE(fonts->InstallFont(bold));
    ASSERT_TRUE(fonts->InstallFont(own));
    EXPECT_FALSE(fonts->UninstallFont(dir / "never.ttf"));

    // Registered through the style table under (1, 700, 5, 0) though the face itself is a regular one.
    EXPECT_TRUE(fonts->UninstallFont(bold));
    EXPECT_EQ(fonts->GetNumFontsInFamily("Report School Rg"), 0);
    EXPECT_FALSE(fonts->UninstallFont(bold));
    EXPECT_TRUE(fonts->UninstallFont(own));
    EXPECT_EQ(fonts->GetNumFontsInFamily("Press Start 2P"), 0);
    // The lookup no longer finds the released faces; the system answers instead.
    auto face = fonts->GetTypeface("Report School Rg", true, false);
    ASSERT_TRUE(face);
    EXPECT_NE(face->Path(), bold);

    // Reinstall, then a file replaced under the same key: uninstalling the first leaves the second's entry.
    ASSERT_TRUE(fonts->InstallFont(bold));
    const auto second = copyFont(dir, kSansBold, "second/qxReportSchoolRg-Bold.otf");
    ASSERT_TRUE(fonts->InstallFont(second));
    EXPECT_EQ(fonts->GetNumFontsInFamily("Report School Rg"), 1);
    EXPECT_FALSE(fonts->UninstallFont(bold));
    EXPECT_EQ(fonts->GetTypeface("Report School Rg", true, false)->Path(), second);
    fonts->UninstallAllFonts();
    EXPECT_EQ(fonts->GetNumFontsInFamily("Report School Rg"), 0);
    ASSERT_TRUE(fonts->InstallFont(own));
    fonts.reset(); // the destructor uninstalls the rest
}

TEST(FontManager, FontFilesOfAFolder) {
    ScopedTempDir dir;
    for (const char* name : {"b.ttf", "A.TTF", "c.otf", "d.txt", "e.OTF", "sub/f.ttf"}) {
        std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
        std::ofstream(dir / name) << "x";
    }
    std::vector<QXString<char>> files{"zzz"};
    EXPECT_EQ(FontManager::GetFontFiles(dir.path(), files), 3);
    const std::vector<QXString<char>> expected{dir / "A.TTF", dir / "b.ttf", dir / "c.otf", "zzz"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(FontManager::GetFontFiles(dir.path(), files), 0);
    EXPECT_EQ(files, expected);
    EXPECT_EQ(FontManager::GetFontFiles(dir / "none", files), 0);
}

TEST(FontManager, SystemLookupAndArialFallback) {
    FontManager fonts;
    testsupport::LogCapture log;
    // Metric-compatible faces count as the family itself.
    for (const char* family : {"Arial", "Times New Roman", "arial"}) {
        auto face = fonts.GetTypeface(family, false, false);
        ASSERT_TRUE(face) << family;
        EXPECT_EQ(face->FamilyName(), fcMatchFamily(family)) << family;
    }
    auto dejavu = fonts.GetTypeface("dejavu sans", true, false);
    ASSERT_TRUE(dejavu);
    EXPECT_EQ(dejavu->FamilyName(), "DejaVu Sans");
    EXPECT_EQ(dejavu->Weight(), 700);
    EXPECT_TRUE(log.matching("FONT NOT FOUND").empty());

    // A family nobody offers: fontconfig substitutes; the manager answers with Arial and names the
    // substitute.
    const std::string substitute = fcMatchFamily("QxNoSuchFamily", ":bold:italic");
    testsupport::SystemLogCapture syslog;
    const ILogEntryDef saved = *Logger.GetEntry(14);
    Logger.AddEntry(14, "Release", "Rel: ", DestDebugOutput, nullptr);
    Logger.SetLevel(14, 8);
    auto face = fonts.GetTypeface("QxNoSuchFamily", true, true);
    *Logger.GetEntry(14) = saved;
    EXPECT_EQ(syslog.entries(),
              std::vector<std::string>{"Rel: ===> FONT NOT FOUND requested='QxNoSuchFamily' bold=1 "
                                       "italic=1  using=" +
                                       substitute + "\n"});
    ASSERT_TRUE(face);
    EXPECT_EQ(face->FamilyName(), fcMatchFamily("Arial"));
    EXPECT_EQ(face->Path(), fonts.GetTypeface("Arial", true, true)->Path());
    auto lines = log.matching("FONT NOT FOUND requested='QxNoSuchFamily'");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("FontManager::UseFont"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find("' using=" + substitute), std::string::npos) << lines[0].text;
}

TEST(FontManager, InstalledFilesAreFoundByTheirOwnFamilyThroughTheSystem) {
    ScopedTempDir dir;
    // A font of a family no system has, installed under an alias: the system lookup finds its own family
    // only while it is installed (fontconfig's application set follows the installed files).
    const std::string file = dir / "ZBMAB___.TTF";
    testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Platform/make_tiny_font.py"), file});
    FontManager fonts;
    testsupport::LogCapture log;
    auto before = fonts.GetTypeface("OrrTiny", false, false);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->FamilyName(), fcMatchFamily("Arial"));
    ASSERT_TRUE(fonts.InstallFont(file));
    EXPECT_EQ(fonts.GetNumFontsInFamily("ZB Manuscript Bold"), 1);
    EXPECT_EQ(fonts.GetNumFontsInFamily("OrrTiny"), 0);
    auto own = fonts.GetTypeface("OrrTiny", false, false);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->FamilyName(), "OrrTiny");
    EXPECT_EQ(own->GlyphCount(), 2);
    EXPECT_TRUE(fonts.UninstallFont(file));
    auto after = fonts.GetTypeface("OrrTiny", false, false);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->FamilyName(), fcMatchFamily("Arial"));
    // Each use of the missing family is logged, not only the first.
    EXPECT_EQ(log.matching("FONT NOT FOUND requested='OrrTiny'").size(), 2u);
}

TEST(FontManager, InstallablePathsFromOutside) {
    ScopedTempDir dir;
    std::filesystem::create_directories(dir / "Fonts/sub");
    std::filesystem::create_directories(dir / "FontsX");
    for (const char* name : {"Fonts/a.ttf", "Fonts/sub/b.ttf", "FontsX/c.ttf", "outside.ttf"}) {
        std::ofstream(dir / name) << "x";
    }
    std::filesystem::create_symlink(dir / "outside.ttf", dir / "Fonts/link.ttf");
    std::filesystem::create_symlink(dir / "Fonts/a.ttf", dir / "inlink.ttf");
    const std::vector<QXString<char>> allowed{dir / "Fonts", dir / "missingCache"};
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {dir / "Fonts/a.ttf", true},
        {dir / "Fonts/sub/b.ttf", true},
        {dir / "Fonts/../Fonts/a.ttf", true},
        {dir / "inlink.ttf", true},      // the real file lies inside
        {dir / "Fonts/link.ttf", false}, // the real file lies outside
        {dir / "Fonts/../outside.ttf", false},
        {dir / "FontsX/c.ttf", false}, // a sibling folder sharing the prefix
        {dir / "Fonts/sub", false},    // not a regular file
        {dir / "Fonts/none.ttf", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FontManager::IsInstallablePath(c.path, allowed), c.ok) << c.path;
    }
}

} // namespace fontmanagertest
