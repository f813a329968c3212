// What the learner and the teacher are told on the road, and what the server learns: a login that cannot
// succeed offline names its cause (not a switched-off account), the carets of the login fields stand where
// the text is, typed keys reach standard error only and password keys never, an activity whose script fails
// as its scene starts is said not to be shown and the server receives a record of it, and a script that
// fails during play is logged with its class, method and line and reaches the server once per activity. (A
// scene that no store holds is RoadBrokenTest's MissingScene.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KelvoryApp/Road/CourseSources.h"
#include "KelvoryApp/Road/RoadFixture.h"

namespace roadmessages {

namespace {

using courseclient::CourseDump;
using courseclient::length;
using courseclient::text;

// The text of the last box the log shows with that caption (headless runs log each box); empty when none.
std::string boxText(const std::string& log, const std::string& caption) {
    std::string text;
    for (const testsupport::LoggedBox& box : testsupport::boxesIn(log))
        if (box.caption == caption)
            text = box.text;
    return text;
}

// The "Error" entries of a learner's records in the dump: (name, where, message), in the order received.
struct ErrorEntry {
    std::string name, where, message;
};

std::vector<ErrorEntry> errorEntries(const CourseDump& dump, long long learner) {
    std::vector<ErrorEntry> found;
    const json_value& records = dump["superlog"];
    for (size_t i = 0; i < length(records); ++i) {
        if (courseclient::integer(records[i]["learner"]) != learner)
            continue;
        const json_value& entries = records[i]["record"]["entries"];
        for (size_t k = 0; k < length(entries); ++k)
            if (text(entries[k]["type"]) == "Error")
                found.push_back({text(entries[k]["name"]), text(entries[k]["data"]["Where"]),
                                 text(entries[k]["data"]["Message"])});
    }
    return found;
}

size_t countNamed(const std::vector<ErrorEntry>& entries, const std::string& name) {
    return size_t(
        std::count_if(entries.begin(), entries.end(), [&](const ErrorEntry& e) { return e.name == name; }));
}

// The sample course built in the test's folder with a change to its sources (before the build) and to the
// built course (after it).
class ChangedCourse : public roadfixture::RoadFixture {
protected:
    virtual void changeSources(const std::filesystem::path& /*sources*/) {}
    virtual void changeBuilt(const std::filesystem::path& /*built*/) {}

    std::string course() override {
        const std::filesystem::path sources = roadfixture::copySampleSources(m_dir / "changed-sources");
        changeSources(sources);
        const std::string built = roadfixture::buildCourse(sources, m_dir / "changed");
        changeBuilt(built);
        return built;
    }
    // ada logged in, on Hello, presses "Next": Counting is next.
    void toCounting() {
        start();
        ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
        logIn("ada", "apple-five");
        ASSERT_TRUE(sceneShows("Hello")) << log();
        clickStage(0, 145);
    }
    // The record of the failure reaches the server: ada's "Error" entries once the log-off has sent them.
    std::vector<ErrorEntry> adasErrorsOnceSent(const std::string& name) {
        std::vector<ErrorEntry> errors;
        courseclient::waitForDump(server(), [&](const CourseDump& d) {
            errors = errorEntries(d, 1001);
            return countNamed(errors, name) > 0;
        });
        return errors;
    }
    // The path back: the log-off scene, then the login scene, and the program takes the next learner.
    void expectLoggedOffAndTheProgramGoesOn() {
        ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
        logIn("ben", "blue-square");
        ASSERT_TRUE(sceneShows("Hello", 1)) << log();
        EXPECT_TRUE(running());
    }
};

// The line in Counting.java that divides by zero, as javac numbers it.
int lineOf(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.find(text) != std::string::npos)
            return number;
    }
    return 0;
}

} // namespace

// --- a login that cannot succeed offline ------------------------------------------------------------------

class OfflineLogin : public roadfixture::RoadFixture {};

// ada logged in on this computer before; the server is gone and her lessons are not kept here: the program
// says that, with the server's address, where the sample's login scene used to say the account was switched
// off; she stays at the login scene. With a wrong password the program says the password is wrong (this
// computer keeps hers), not that she never logged in here.
TEST_F(OfflineLogin, ALearnerWhoseLessonsAreNotHereIsToldSoWithTheServersAddress) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(sceneShows("Hello")) << log();
    stop();
    const std::string address = "127.0.0.1:" + std::to_string(server().port());
    stopServer();

    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-six");
    ASSERT_TRUE(waitForLog("The login did not succeed (outcome ")) << log();
    EXPECT_NE(log().find("(outcome 1, password): That name and password do not match. Try again."),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("You have not logged in here before"), std::string::npos) << log();
    stop();

    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    logIn("ada", "apple-five");
    ASSERT_TRUE(waitForLog("The login did not succeed (outcome 4, ")) << log();
    const std::string expected =
        "Your lessons are not on this computer yet, and the server " + address + " is not reachable.";
    const std::string said = log();
    const bool notCached = said.find("(outcome 4, notCached): " + expected) != std::string::npos;
    const bool noServer =
        said.find("(outcome 4, noServer): You have not logged in here before, and the server " + address +
                  " is not reachable.") != std::string::npos;
    EXPECT_TRUE(notCached || noServer) << said;
    EXPECT_EQ(said.find("switched off"), std::string::npos) << said;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(timesShown("Hello"), 0u) << log();
    EXPECT_TRUE(running());
}

// --- the login fields -------------------------------------------------------------------------------------

class LoginFields : public roadfixture::RoadFixture {
protected:
    struct Bar {
        bool found = false;
        int x = 0, top = 0, bottom = 0;
    };
    // The dark pixels of a box (stage coordinates) in the shot, of a few, with the most of them: the caret
    // blinks (shown 500 ms, hidden 200 ms), and shows in most shots.
    static bool dark(const roadfixture::Picture& p, int x, int y) {
        const unsigned char* c = p.at(x, y);
        return c[0] + c[1] + c[2] < 3 * 64;
    }
    roadfixture::Picture darkestShot(int left, int top, int right, int bottom) {
        roadfixture::Picture best;
        int most = -1;
        for (int i = 0; i < 6; ++i) {
            roadfixture::Picture shot = shotNow();
            int count = 0;
            for (int x = 512 + left; x < 512 + right; ++x)
                for (int y = 384 + top; y < 384 + bottom; ++y)
                    count += dark(shot, x, y) ? 1 : 0;
            if (count > most) {
                most = count;
                best = std::move(shot);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
        return best;
    }
    // The caret as the pixels of the box dark with it and light once it went elsewhere: its first column and
    // its rows; not found when there are none.
    static Bar caretBetween(const roadfixture::Picture& with, const roadfixture::Picture& without, int left,
                            int top, int right, int bottom) {
        Bar bar;
        for (int x = 512 + left; x < 512 + right; ++x)
            for (int y = 384 + top; y < 384 + bottom; ++y) {
                if (!dark(with, x, y) || dark(without, x, y))
                    continue;
                if (!bar.found) {
                    bar = Bar{true, x - 512, y - 384, y - 384};
                    continue;
                }
                bar.top = std::min(bar.top, y - 384);
                bar.bottom = std::max(bar.bottom, y - 384);
            }
        return bar;
    }
    roadfixture::Picture shotNow() { return testsupport::readPpm(testsupport::readFile(capture("caret"))); }
};

// In both fields the caret blinks inside the field, just right of the last character typed, over the text's
// rows; the text keeps a margin from the field's frame.
TEST_F(LoginFields, CaretsStandWhereTheTextIsInBothFields) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    xdotool({"windowfocus", "--sync", m_window});
    const struct {
        const char* field;
        int clickY;
        const char* typed;
        int frameTop, frameBottom; // the field's frame (stage rows)
        int otherY;                // a click into the other field takes the caret away
    } fields[] = {{"name", -85, "ada", -107, -63, -15}, {"password", -15, "pw", -37, 7, -85}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        clickStage(60, f.clickY);
        xdotool({"type", "--delay", "40", f.typed});
        // The typed text drawn (its ink wider than a caret) before the caret is looked for beside it.
        screenshotWhen([&](const roadfixture::Picture& shot) {
            return testsupport::inkColumns(shot, 512 - 111, 384 + f.frameTop + 2, 352,
                                           f.frameBottom - f.frameTop - 4)
                       .second >= 8;
        });
        const roadfixture::Picture with = darkestShot(-112, f.frameTop, 242, f.frameBottom);
        clickStage(60, f.otherY);
        // Once the caret has gone to the other field, or is between blinks, the shot lacks it.
        Bar bar;
        const roadfixture::Picture without = screenshotWhen([&](const roadfixture::Picture& shot) {
            bar = caretBetween(with, shot, -112, f.frameTop, 242, f.frameBottom);
            return bar.found;
        });
        ASSERT_TRUE(bar.found) << "no caret in the " << f.field << " field";
        EXPECT_GT(bar.top, f.frameTop) << "inside the frame";
        EXPECT_LT(bar.bottom, f.frameBottom) << "inside the frame";
        EXPECT_GE(bar.bottom - bar.top, 12) << "a bar of the text's height";
        // The text's last ink column (the caret's columns left out), in the shot without the caret.
        int end = -1000;
        for (int x = 512 - 111; x < 512 + 241; ++x)
            for (int y = 384 + f.frameTop + 2; y < 384 + f.frameBottom - 2; ++y)
                if (dark(without, x, y))
                    end = x - 512;
        ASSERT_GT(end, -1000) << "no text in the field";
        EXPECT_GE(bar.x, end - 1) << "right of the text, which ends at " << end;
        EXPECT_LE(bar.x, end + 6) << "just right of the text, which ends at " << end;
        // The caret's rows are the text's rows: the text's ink lies within them (a margin for descenders).
        int inkTop = 1000, inkBottom = -1000;
        for (int x = 512 - 111; x <= 512 + end; ++x)
            for (int y = 384 + f.frameTop + 2; y < 384 + f.frameBottom - 2; ++y)
                if (dark(without, x, y)) {
                    inkTop = std::min(inkTop, y - 384);
                    inkBottom = std::max(inkBottom, y - 384);
                }
        EXPECT_GE(inkTop, bar.top - 3) << "the text's top within the caret's rows";
        EXPECT_LE(inkBottom, bar.bottom + 6) << "the text's bottom within the caret's rows";
        // The text does not touch the frame: its first ink column lies a few pixels inside.
        const auto [first, width] = testsupport::inkColumns(without, 512 - 111, 384 + f.frameTop + 2, 60,
                                                            f.frameBottom - f.frameTop - 4);
        EXPECT_GE(first - 512, -112 + 6) << "a margin between the frame and the text";
        (void)width;
    }
}

// --- typed keys -------------------------------------------------------------------------------------------

class TypedKeys : public roadfixture::RoadFixture {
protected:
    testsupport::ScopedEnv m_level{"ORRINDAL_LOG_LEVEL", std::string("7")};
};

// At level 7 the keys typed into the name field are traced on standard error, those of the password field
// only as "*", and no key reaches the log file.
TEST_F(TypedKeys, PasswordKeysAreMaskedOnStandardErrorAndNoKeyReachesTheLogFile) {
    start();
    ASSERT_TRUE(sceneShows("OrrindalLogin")) << log();
    xdotool({"windowfocus", "--sync", m_window});
    clickStage(60, -85);
    xdotool({"type", "--delay", "40", "q"});
    clickStage(60, -15);
    xdotool({"type", "--delay", "40", "zz"});
    ASSERT_TRUE(waitForLog("subtype=2 key=*")) << log();
    stop();
    const std::string err = log();
    EXPECT_NE(err.find("Input type=3 subtype=2 key=113 "), std::string::npos)
        << "the name field's q: " << err;
    EXPECT_EQ(err.find("key=122 "), std::string::npos) << "the password's z: " << err;
    const std::string file = testsupport::readFile(m_home.mainLog());
    ASSERT_NE(file.find("First frame"), std::string::npos) << "the log file was read";
    EXPECT_EQ(file.find("Input type="), std::string::npos) << file;
}

// --- an activity that cannot start ------------------------------------------------------------------------

// Counting's script fails as its scene starts (its "OnSceneStart" divides by zero).
class FailingStart : public ChangedCourse {
protected:
    void changeSources(const std::filesystem::path& sources) override {
        m_script = sources / "scripts/Sample/Counting.java";
        ASSERT_TRUE(roadfixture::replaceInFile(m_script, "int speech = node(\"Speech\");",
                                               "int zero = reason - reason;\n        int broken = 7 / zero;\n"
                                               "        int speech = node(\"Speech\") + broken - broken;"));
    }
    std::filesystem::path m_script;
};

// The fault is logged with the class, the method and the line; the learner is told the activity cannot be
// shown and logged off; the server receives both the script's fault and the activity's.
TEST_F(FailingStart, IsLoggedWithClassMethodAndLineAndTheActivityCannotStart) {
    const int line = lineOf(m_dir / "changed-sources/scripts/Sample/Counting.java", "int broken = 7 / zero;");
    ASSERT_GT(line, 0);
    toCounting();
    const std::string where = "Sample.Counting.onStart, line " + std::to_string(line);
    ASSERT_TRUE(waitForLog("In " + where + ": Division by zero")) << log();
    ASSERT_TRUE(waitForLog("Caption: This activity cannot be shown\n")) << log();
    EXPECT_NE(boxText(log(), "This activity cannot be shown")
                  .find("The activity Counting cannot start: the script of its scene Sample.Counting failed "
                        "as the scene started"),
              std::string::npos)
        << log();
    expectLoggedOffAndTheProgramGoesOn();
    const std::vector<ErrorEntry> errors = adasErrorsOnceSent("ActivityCannotStart");
    EXPECT_EQ(countNamed(errors, "ActivityCannotStart"), 1u);
    ASSERT_EQ(countNamed(errors, "ScriptError"), 1u);
    for (const ErrorEntry& e : errors)
        if (e.name == "ScriptError") {
            EXPECT_EQ(e.where, where);
            EXPECT_EQ(e.message, "Division by zero");
        }
}

// Counting's answer to a wrong number fails (it divides by zero).
class FailingAnswer : public ChangedCourse {
protected:
    void changeSources(const std::filesystem::path& sources) override {
        ASSERT_TRUE(roadfixture::replaceInFile(sources / "scripts/Sample/Counting.java", "        m_wrong++;",
                                               "        m_wrong++;\n        int zero = m_wrong - m_wrong;\n"
                                               "        m_wrong = m_wrong + 0 / zero;"));
    }
};

// Two wrong presses fail twice: each fault is logged with its class, method and line, the activity goes on
// (the right answer completes it), and the server receives the fault once for the activity.
TEST_F(FailingAnswer, ReachesTheServerOncePerActivityAndThePlayGoesOn) {
    const int line = lineOf(m_dir / "changed-sources/scripts/Sample/Counting.java", "0 / zero;");
    ASSERT_GT(line, 0);
    toCounting();
    ASSERT_TRUE(sceneShows("Counting")) << log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string where = "Sample.Counting.onWrong, line " + std::to_string(line);
    clickStage(-210, 235);
    ASSERT_TRUE(waitForLog("In " + where + ": Division by zero")) << log();
    clickStage(-210, 235);
    ASSERT_TRUE(waitForLog("In " + where + ": Division by zero", 1)) << log();
    clickStage(-10, 235);
    ASSERT_TRUE(sceneShows("Logoff")) << log();
    EXPECT_EQ(log().find("Caption: This activity cannot be shown"), std::string::npos) << log();
    clickStage(0, 145);
    ASSERT_TRUE(sceneShows("OrrindalLogin", 1)) << log();
    const std::vector<ErrorEntry> errors = adasErrorsOnceSent("ScriptError");
    ASSERT_EQ(countNamed(errors, "ScriptError"), 1u);
    EXPECT_EQ(errors.front().where, where);
    EXPECT_EQ(errors.front().message, "Division by zero");
}

} // namespace roadmessages
