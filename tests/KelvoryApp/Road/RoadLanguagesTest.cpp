// Text in other languages on the road: the built program against a course of the test's own
// (tests/data/KelvoryApp/languages, with the sample course's login scene) whose learners, scene texts and
// script literals hold Latin letters with diacritics, Greek, Cyrillic and Chinese. A learner whose login name
// is "zoë" types it (xdotool type), is greeted by her first name in a line of several languages, drawn as
// Pango draws the same line in the same font and size (Chinese from the font fontconfig falls back to); she
// types a nickname with a dead key and Chinese letters, moving the caret over them, and the server's records
// show the same characters: her login, the learner log's answer, her learner data (with the nickname's length
// as Java counts it). A Cyrillic learner follows. The sample course's "zoe" is greeted as "Zoë".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/RoadFixture.h"
#include "TestSupport/Hex.h"

namespace roadlanguagestest {

using courseclient::CourseDump;
using courseclient::integer;
using courseclient::length;
using courseclient::text;

// The font of the course's text nodes; their points are 1/72 inch on a 96 dots-per-inch screen.
const char* const kFamily = "DejaVu Sans";
double pixelsOf(int points) {
    return points * 96.0 / 72.0;
}

// A picture in grey levels (0 black, 255 white).
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> levels;
    int at(int x, int y) const { return levels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Where a picture's ink lies (levels darker than mid-grey), as left, top, right and bottom (exclusive); an
// empty box when there is none.
struct InkBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

InkBox inkOf(const Grey& grey, int x0, int y0, int x1, int y1) {
    InkBox box{x1, y1, x0, y0};
    for (int y = std::max(y0, 0); y < std::min(y1, grey.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, grey.width); ++x)
            if (grey.at(x, y) < 128) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    return box.right > box.left ? box : InkBox{};
}

Grey greyOf(const roadfixture::Picture& picture) {
    Grey grey{picture.width, picture.height, {}};
    grey.levels.resize(size_t(picture.width) * size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            grey.levels[size_t(y) * size_t(picture.width) + size_t(x)] = (p[0] + p[1] + p[2]) / 3;
        }
    return grey;
}

// The line as Pango draws it (tests/data/Platform/pango_text.py).
Grey pangoLine(const std::string& utf8, const char* family, int points, const std::filesystem::path& folder) {
    const std::string ppm = folder / "pango.ppm";
    testsupport::runProgram({"/usr/bin/python3", testsupport::dataPath("Platform/pango_text.py"), "draw",
                             family, std::to_string(pixelsOf(points)), testsupport::hex(utf8), ppm});
    const roadfixture::Picture picture = testsupport::readPpm(testsupport::readFile(ppm));
    EXPECT_GT(picture.width, 0);
    return greyOf(picture);
}

// How the drawn line compares with Pango's: the sizes of both inks, and the share of the pixels of the ink
// box whose grey levels differ by more than a third of the range, the two boxes laid on each other at their
// top-left corners (give or take a pixel each way, for a line placed between whole pixels).
struct Comparison {
    InkBox drawn;
    InkBox pango;
    double differing = 1.0;
};

Comparison compareLines(const Grey& shot, const InkBox& drawn, const Grey& pango) {
    Comparison c;
    c.drawn = drawn;
    c.pango = inkOf(pango, 0, 0, pango.width, pango.height);
    const int width = std::max(c.drawn.width(), c.pango.width());
    const int height = std::max(c.drawn.height(), c.pango.height());
    if (width == 0 || height == 0)
        return c;
    auto level = [](const Grey& g, int x, int y) {
        return x >= 0 && y >= 0 && x < g.width && y < g.height ? g.at(x, y) : 255;
    };
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int differing = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    differing += std::abs(level(shot, c.drawn.left + x + dx, c.drawn.top + y + dy) -
                                          level(pango, c.pango.left + x, c.pango.top + y)) > 85;
            c.differing = std::min(c.differing, double(differing) / double(width * height));
        }
    return c;
}

// The program against a course server (the sample course unless a test names another); lines of text on the
// screen compared with Pango's drawing of them.
class TextRoad : public roadfixture::RoadFixture {
protected:
    // The line of text whose centre lies at the stage point (x, y), compared with Pango's drawing of `utf8`
    // once the scene has drawn it (the closest of the shots of up to a minute).
    Comparison lineAt(int x, int y, const std::string& utf8, const char* family, int points, int halfWidth) {
        const Grey pango = pangoLine(utf8, family, points, m_dir.path());
        Comparison best;
        screenshotWhen([&](const roadfixture::Picture& picture) {
            const Grey shot = greyOf(picture);
            const int cx = 512 + x, cy = 384 + y;
            const InkBox drawn = inkOf(shot, cx - halfWidth, cy - 30, cx + halfWidth, cy + 30);
            const Comparison c = compareLines(shot, drawn, pango);
            if (c.differing < best.differing)
                best = c;
            return std::abs(c.drawn.width() - c.pango.width()) <= 2 && c.differing < 0.04;
        });
        return best;
    }

    // The line whose centre lies at the stage point (x, y), searched `halfWidth` pixels to either side.
    void expectDrawnAsPango(int x, int y, const std::string& utf8, int points = 24, int halfWidth = 500,
                            const char* family = kFamily) {
        SCOPED_TRACE(utf8);
        const Comparison c = lineAt(x, y, utf8, family, points, halfWidth);
        EXPECT_NEAR(c.drawn.width(), c.pango.width(), 2) << "ink widths";
        EXPECT_NEAR(c.drawn.height(), c.pango.height(), 2) << "ink heights";
        EXPECT_LT(c.differing, 0.04) << "share of differing pixels";
    }

    void xdotoolKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "60"};
        args.insert(args.end(), keys.begin(), keys.end());
        xdotool(args);
    }
};

class RoadLanguages : public TextRoad {
protected:
    // The course of several languages, with the sample course's login scene, built by the course builder.
    std::string course() override {
        namespace fs = std::filesystem;
        const fs::path sources = m_dir / "languages-sources";
        const fs::path built = m_dir / "languages";
        const fs::path sample = testsupport::sourceDir() + "/courses/sample";
        fs::copy(testsupport::dataPath("KelvoryApp/languages"), sources, fs::copy_options::recursive);
        fs::create_directories(sources / "scripts/Main");
        fs::copy(sample / "scenes/Main.OrrindalLogin.json", sources / "scenes");
        fs::copy(sample / "scripts/Main/OrrindalLogin.java", sources / "scripts/Main");
        return roadfixture::buildCourse(sources, built);
    }
};

// The learner log's record of the activity with an answer of that name, for the learner; null when none.
const json_value* answerRecord(const CourseDump& dump, const std::string& activity, long long learner,
                               const std::string& answer) {
    const json_value* record = roadfixture::recordOf(dump["superlog"], activity, learner);
    if (record == nullptr)
        return nullptr;
    const json_value& entries = (*record)["record"]["entries"];
    for (size_t i = 0; i < length(entries); ++i)
        if (text(entries[i]["name"]) == answer)
            return record;
    return nullptr;
}

TEST_F(RoadLanguages, NamesScenesScriptsAndTypingKeepTheirCharacters) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    // Her login name holds a letter beyond ASCII, typed as a learner types it.
    logIn("zo\xC3\xAB", "zoe-sings");
    ASSERT_TRUE(sceneShows("Greeting")) << log();

    // The greeting: a script literal around her first name (found with charAt and substring), and a scene
    // text.
    expectDrawnAsPango(
        0, -200,
        "Gr\xC3\xBC\xC3\x9F dich, Zo\xC3\xAB! \xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85 "
        "\xC2\xB7 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC2\xB7 \xE4\xBD\xA0\xE5\xA5\xBD");
    expectDrawnAsPango(
        0, -120,
        "Fran\xC3\xA7"
        "ais \xC2\xB7 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xC2\xB7 "
        "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 \xC2\xB7 \xE4\xB8\xAD\xE6\x96\x87");

    // The nickname, typed with a dead key and the caret moved over a Chinese letter: "Zo", dead diaeresis and
    // "e", " 明", Left, "小" gives "Zoë 小明" only when the keyboard's composition reaches the edit and the
    // caret steps over whole characters.
    // The dead key gets a key of its own first, as the letters do when typed.
    clickStage(0, 22);
    bindKeys({"dead_diaeresis"});
    type("Zo", 60);
    xdotoolKeys({"dead_diaeresis", "e"});
    type(" \xE6\x98\x8E", 60);
    xdotoolKeys({"Left"});
    type("\xE5\xB0\x8F", 60);
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("Goodbye")) << log();
    expectDrawnAsPango(
        0, -40,
        "Auf Wiedersehen, Zo\xC3\xAB! \xD0\x94\xD0\xBE \xD1\x81\xD0\xB2\xD0\xB8\xD0\xB4\xD0\xB0\xD0\xBD"
        "\xD0\xB8\xD1\x8F \xC2\xB7 \xE5\x86\x8D\xE8\xA7\x81");
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();

    // What the server received: the same characters.
    const std::string nickname = "Zo\xC3\xAB \xE5\xB0\x8F\xE6\x98\x8E";
    ASSERT_TRUE(courseclient::waitForDump(server(), [&](const CourseDump& d) {
        return answerRecord(d, "Greeting", 3001, nickname) != nullptr;
    }));
    ASSERT_TRUE(courseclient::waitForDump(server(), [&](const CourseDump& d) {
        for (size_t i = 0; i < length(d["cachedobjects"]); ++i)
            if (integer(d["cachedobjects"][i]["learner"]) == 3001 &&
                !text(d["cachedobjects"][i]["values"]["Profile"]["Nickname"]).empty())
                return true;
        return false;
    }));
    const CourseDump dump(server().dump());
    bool sawData = false;
    for (size_t i = 0; i < length(dump["cachedobjects"]); ++i) {
        const json_value& object = dump["cachedobjects"][i];
        if (integer(object["learner"]) != 3001 || text(object["values"]["Profile"]["Nickname"]).empty())
            continue;
        sawData = true;
        const json_value& profile = object["values"]["Profile"];
        EXPECT_EQ(testsupport::hex(text(profile["Nickname"])), testsupport::hex(nickname));
        EXPECT_EQ(integer(profile["NicknameLength"]), 6) << "Java's length: six UTF-16 units";
        EXPECT_EQ(text(profile["NicknameLast"]), "\xE6\x98\x8E");
    }
    EXPECT_TRUE(sawData) << dump.text();
    // The login she typed, as the learner log's records name it.
    for (size_t i = 0; i < length(dump["superlog"]); ++i)
        if (integer(dump["superlog"][i]["learner"]) == 3001)
            EXPECT_EQ(text(dump["superlog"][i]["login"]), "zo\xC3\xAB");
    // The program's log holds the characters themselves, never their bytes read one by one.
    EXPECT_EQ(log().find("Zo\xC3\x83\xC2\xAB"), std::string::npos);

    // A Cyrillic first name.
    logIn("zhenya", "zhenya-counts");
    ASSERT_TRUE(sceneShows("Greeting", 1)) << log();
    expectDrawnAsPango(0, -200,
                       "Gr\xC3\xBC\xC3\x9F dich, \xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F! "
                       "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85 \xC2\xB7 "
                       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xC2\xB7 \xE4\xBD\xA0\xE5\xA5\xBD");
}

// The sample course's learner with letters beyond ASCII in her name ("zoe", Zoë Ørsted) logs in and is
// greeted by her first name, drawn as Pango draws it in the greeting's font (Liberation Sans, 36 points).
TEST_F(TextRoad, TheSampleCoursesZoeIsGreetedByHerName) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("zoe", "green-leaf");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    expectDrawnAsPango(0, -40, "Hello, Zo\xC3\xAB", 36, 250, "Liberation Sans");
}

} // namespace roadlanguagestest
