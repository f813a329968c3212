// The builder refuses, naming the source file and line, what the program cannot run or would never read: a
// small course per refusal. Script classes: a method the program's class does not have (with what it has), a
// class the program does not ship, a method the root class does not have, a course's own native method, and a
// javac failure reported once although two scenes depend on its classes. learners.ini: a data section of no
// account, an account name with a
// ".", a section that is neither an account nor its data, keys before the first section; the sample's
// accounts and a name in another script pass.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseChecks.h"
#include "CourseBuild/ScriptStores.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace courseprogramcheckstest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Writes a small source tree. The keys are paths below `root` with "/" between folders; missing
// folders are made on the way, and files already there under other names stay.
void writeFiles(const fs::path& root, const Files& files) {
    for (const auto& [name, text] : files) {
        fs::create_directories((root / name).parent_path());
        testsupport::writeFile((root / name).string(), text);
    }
}

// Puts one fault on each line, for failure messages and for searching all the faults at once. No
// faults give an empty text.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// The script step over `files` (below scripts/), with the program's store for the check; its faults.
std::vector<std::string> scriptFaults(const testsupport::ScopedTempDir& dir, const Files& files) {
    // The caller owns the folder, because the expected messages contain paths below it. The
    // context lives just for this call, and its errors are returned by value. That the step fails
    // is checked here for every caller; the check is not fatal, so the caller still gets the list
    // and compares it.
    writeFiles(fs::path(dir / "src") / "scripts", files);
    coursebuild::BuildContext ctx;
    coursebuildtest::forScripts(ctx, dir / "src", dir / "out");
    EXPECT_FALSE(coursebuild::buildScripts(ctx));
    return ctx.errors;
}

TEST(CourseScriptChecks, AMethodTheProgramsClassLacksFailsWithFileLineAndWhatTheClassHas) {
    testsupport::ScopedTempDir dir;
    const std::vector<std::string> faults =
        scriptFaults(dir, {{"Quiz/Start.java", "package Quiz;\n"                          // 1
                                               "\n"                                       // 2
                                               "public class Start {\n"                   // 3
                                               "    public Start(int scene) {\n"          // 4
                                               "        String name = \"apple\";\n"       // 5
                                               "        if (name.isEmpty())\n"            // 6
                                               "            name = name.concat(\"s\");\n" // 7
                                               "        if (name.isEmpty())\n"            // 8
                                               "            name = null;\n"               // 9
                                               "    }\n"
                                               "}\n"}});
    EXPECT_EQ(faults,
              (std::vector<std::string>{
                  (fs::path(dir / "src") / "scripts" / "Quiz" / "Start.java").string() +
                  ":6: java.lang.String has no method boolean isEmpty(); it has String(), char charAt(int), "
                  "String concat(String), boolean equals(Object), int length(), String substring(int, int) "
                  "(also line 8)"}));
}

// A login scene of a course of its own: its handler of the login's result shows "Checking..." and then reads
// the code with a method Java has and the program does not. At play time that call would fail and leave the
// learner at "Checking..."; the build names it.
TEST(CourseScriptChecks, ALoginScenesResultHandlerThatCallsWhatTheProgramLacksFails) {
    testsupport::ScopedTempDir dir;
    const std::vector<std::string> faults = scriptFaults(
        dir, {{"Main/Login.java", "package Main;\n"                    // 1
                                  "import com.orrindal.Group;\n"       // 2
                                  "import com.orrindal.Scene;\n"       // 3
                                  "import com.orrindal.Variant;\n"     // 4
                                  "import com.orrindal.VisualText;\n"  // 5
                                  "public class Login {\n"             // 6
                                  "    private final int m_content;\n" // 7
                                  "    public Login(int scene) { m_content = Scene.getContentNode(scene); }\n"
                                  "    public void IAdminLoadDef(int message) {\n"                    // 9
                                  "        show(\"Checking...\");\n"                                  // 10
                                  "        int code = Integer.parseInt(Variant.toString(message));\n" // 11
                                  "        show(code == 0 ? \"Welcome!\" : \"Try again.\");\n"        // 12
                                  "    }\n"
                                  "    private void show(String text) {\n"
                                  "        VisualText.setText(Group.getNode(m_content, \"Message\"), text);\n"
                                  "    }\n"
                                  "}\n"}});
    // Fatal, as the next check reads the first element, which an empty list does not have.
    ASSERT_EQ(faults.size(), 1u) << joined(faults);
    // Methods are shown with their return types, which belong to a method reference in a class
    // file just as the parameters do. The list also tells the course's author what to use in place
    // of parseInt, here valueOf(String).
    EXPECT_EQ(faults[0], (fs::path(dir / "src") / "scripts" / "Main" / "Login.java").string() +
                             ":11: java.lang.Integer has no method int parseInt(String); it has Integer(), "
                             "String toString(int), "
                             "int valueOf(String)");
}

// The class is package-private and no scene names it, yet it is checked like the others. `new`
// both names the class and calls its constructor, but an unknown class makes one fault, not a
// second one for the constructor.
TEST(CourseScriptChecks, AClassTheProgramDoesNotShipFailsWithFileAndLine) {
    testsupport::ScopedTempDir dir;
    const std::vector<std::string> faults =
        scriptFaults(dir, {{"Quiz/Helper.java", "package Quiz;\n"                             // 1
                                                "\n"                                          // 2
                                                "class Helper {\n"                            // 3
                                                "    static Object made() {\n"                // 4
                                                "        return new java.util.ArrayList();\n" // 5
                                                "    }\n"
                                                "}\n"}});
    ASSERT_EQ(faults.size(), 1u) << joined(faults);
    EXPECT_EQ(faults[0],
              (fs::path(dir / "src") / "scripts" / "Quiz" / "Helper.java").string() +
                  ":5: the class java.util.ArrayList is neither the course's nor one of the program's "
                  "script classes (docs/script-classes.md lists those a course may use)");
}

// Java's String has its own hashCode(), so the compiled call names java.lang.String and the fault
// is reported against that class. The native method is never called here; declaring it is enough
// to be refused.
TEST(CourseScriptChecks, AMethodOfTheRootClassAndACoursesOwnNativeFail) {
    testsupport::ScopedTempDir dir;
    const std::vector<std::string> faults =
        scriptFaults(dir, {{"Quiz/Native.java", "package Quiz;\n"                           // 1
                                                "\n"                                        // 2
                                                "public class Native {\n"                   // 3
                                                "    static native int secret(int a);\n"    // 4
                                                "    public static int count(String s) {\n" // 5
                                                "        return s.hashCode();\n"            // 6
                                                "    }\n"
                                                "}\n"}});
    const std::string file = (fs::path(dir / "src") / "scripts" / "Quiz" / "Native.java").string();
    // Both faults are reported in one run: the first does not stop the check from finding the
    // second.
    ASSERT_EQ(faults.size(), 2u) << joined(faults);
    // rfind with position 0 can match at the very start alone, so this asks whether the message
    // begins with the text. What String has instead is left open here, as the isEmpty() test
    // already spells it out.
    EXPECT_EQ(faults[0].rfind(file + ":6: java.lang.String has no method int hashCode(); it has ", 0), 0u)
        << faults[0];
    // This message has the file but no line: a native method has no code, and line numbers in a
    // class file belong to code.
    EXPECT_EQ(faults[1],
              file + ": declares the native method int secret(int), which the program does not provide: a "
                     "course's own methods have code");
}

// Covers references that must not be taken for missing ones: the constructor of a superclass that
// the course itself defines, the field m_scene inherited from it, and calls into the program's
// Group, Node and String. Base stands in a file of its own, so the two sources have to be compiled
// together.
TEST(CourseScriptChecks, ClassesThatCallWhatTheProgramHasPass) {
    testsupport::ScopedTempDir dir;
    writeFiles(fs::path(dir / "src") / "scripts",
               {{"Quiz/Ok.java",
                 "package Quiz;\n"
                 "import com.orrindal.Group;\n"
                 "import com.orrindal.Node;\n"
                 "public class Ok extends Base {\n"
                 "    public Ok(int scene) { super(scene); }\n"
                 "    public void onNext(int button, int event) {\n"
                 "        Node.setProp(Group.getNode(m_scene, \"A\"), \"Text\", \"a\".concat(\"b\"));\n"
                 "    }\n"
                 "}\n"},
                {"Quiz/Base.java", "package Quiz;\n"
                                   "class Base {\n"
                                   "    protected int m_scene;\n"
                                   "    Base(int scene) { m_scene = scene; }\n"
                                   "}\n"}});
    coursebuild::BuildContext ctx;
    coursebuildtest::forScripts(ctx, dir / "src", dir / "out");
    EXPECT_TRUE(coursebuild::buildScripts(ctx)) << joined(ctx.errors);
}

// Two scenes whose scripts do not compile: javac's failure is reported, and neither scene adds that its class
// is missing.
TEST(CourseScriptChecks, AJavacFailureIsReportedOnceNotOncePerScene) {
    testsupport::ScopedTempDir dir;
    const fs::path source = dir / "src";
    // The "%" stands for the class name and occurs once, since sceneOf replaces the first one it
    // finds. "Quiz.%" becomes "Quiz.One" for the first scene and "Quiz.Two" for the second.
    const std::string scene = R"({ "stage": [200, 100], "script": "Quiz.%", "nodes": [
        { "class": "MGroup", "name": "Contents" } ] })";
    auto sceneOf = [&](const std::string& name) {
        // Works on a copy, so the template keeps its "%" for the next scene.
        std::string text = scene;
        text.replace(text.find('%'), 1, name);
        return text;
    };
    // One.java calls a method that does not exist, while Two.java is correct by itself. Both
    // scenes name a script, so after the failed compilation each of them could complain that its
    // class is missing.
    writeFiles(
        source,
        {{"course.ini", "[Course]\nName = Quiz\nDomain = quiz\n"},
         {"scenes/Quiz.One.json", sceneOf("One")},
         {"scenes/Quiz.Two.json", sceneOf("Two")},
         {"scripts/Quiz/One.java", "package Quiz;\npublic class One { public One(int s) { nope(); } }\n"},
         {"scripts/Quiz/Two.java", "package Quiz;\npublic class Two { public Two(int s) {} }\n"}});
    coursebuild::BuildContext ctx;
    coursebuildtest::forScripts(ctx, source, dir / "out");
    // The whole course is built here, not just the script step as in the tests above, because the
    // complaints that must stay away would be about scenes.
    EXPECT_FALSE(coursebuild::buildCourse(ctx));
    const std::string all = joined(ctx.errors);
    // javac's failure must come first, ahead of its own messages. at(0) throws on an empty list,
    // which the test reports as a failure, where [0] would be undefined.
    EXPECT_EQ(ctx.errors.at(0), (source / "scripts").string() + ": javac failed") << all;
    EXPECT_NE(all.find("One.java:2: error: cannot find symbol"), std::string::npos) << all;
    // This is the wording of the follow-up complaint, searched for in all the errors together, so
    // one scene adding it is enough to fail. If that message is reworded, this check has to change
    // with it, or it would pass without testing anything.
    EXPECT_EQ(all.find("no script class"), std::string::npos) << all;
}

// Runs the section check alone over one learners.ini. No output folder is set, as the check works
// from the sources, and each text given here is expected to be refused.
std::vector<std::string> learnerFaults(const testsupport::ScopedTempDir& dir, const std::string& learners) {
    writeFiles(dir / "src", {{"learners.ini", learners}});
    coursebuild::BuildContext ctx;
    ctx.source = dir / "src";
    EXPECT_FALSE(coursebuild::checkLearnerSections(ctx));
    return ctx.errors;
}

TEST(CourseLearnerChecks, EachSectionNamesAnAccountOrItsDataElseFileAndLine) {
    const struct {
        const char* what;
        const char* learners;
        const char* fault; // after "<file>:"
    } cases[] = {
        {"data of a misspelt account", "[ada]\nPassword = a\nOid = 1\n\n[adda.Data]\nLevel = 2\n",
         "5: [adda.Data] is the data of no account: learners.ini has no [adda]"},
        {"an account name with a dot", "[ada]\nPassword = a\nOid = 1\n[jo.smith]\nPassword = b\nOid = 2\n",
         "4: [jo.smith] is neither an account nor an account's data [name.Data]: an account name has no "
         "\".\" (a "
         "login takes what follows it as its domain)"},
        {"a dotted account's data", "[jo.smith.Data]\nLevel = 1\n",
         "1: [jo.smith.Data] is the data of [jo.smith], which no login reaches: an account name has no \".\" "
         "(a "
         "login takes what follows it as its domain)"},
        {"keys before the first section", "Password = a\n[ada]\nPassword = a\nOid = 1\n",
         "1: \"Password\" stands before the first section: every line of learners.ini belongs to an "
         "account's "
         "[name] or [name.Data]"},
        {"a control character in a name", "[a\tb]\nPassword = a\nOid = 1\n",
         "1: [a\tb] is no account name a login reaches: 1 to 64 bytes without control characters, and no "
         "\".\" "
         "(a login takes what follows it as its domain)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps one learners.ini from being read in the next.
        testsupport::ScopedTempDir dir;
        const std::vector<std::string> faults = learnerFaults(dir, c.learners);
        // Comparing the whole list also demands that each case gives exactly one fault; a bad name
        // must not bring further complaints about the keys below it.
        EXPECT_EQ(faults, (std::vector<std::string>{(fs::path(dir / "src") / "learners.ini").string() + ":" +
                                                    c.fault}));
    }
}

TEST(CourseLearnerChecks, TheSamplesAccountsAndNamesOfAnyScriptPass) {
    coursebuild::BuildContext sample;
    // The real sample course is checked too, so a section added there that breaks the rules fails
    // this test.
    sample.source = fs::path(testsupport::sourceDir()) / "courses" / "sample";
    EXPECT_TRUE(coursebuild::checkLearnerSections(sample)) << joined(sample.errors);
    testsupport::ScopedTempDir dir;
    // [ZOë.data] has to be found as the data of [Zoë]: the "o" and the word "data" differ in case
    // from the usual spelling, while the "ë" is the same in both. The apostrophe shows that
    // punctuation other than the dot is allowed.
    writeFiles(dir / "src", {{"learners.ini", "[Zoë]\nPassword = z\nOid = 3\n[ZOë.data]\nLevel = 1\n"
                                              "[o'brien]\nPassword = o\nOid = 4\n"}});
    coursebuild::BuildContext ctx;
    ctx.source = dir / "src";
    EXPECT_TRUE(coursebuild::checkLearnerSections(ctx)) << joined(ctx.errors);
    // The same rule asked for single names, without a file. Spaces, "_", "-", an apostrophe and
    // letters beyond ASCII are all allowed.
    for (const char* name : {"ada", "Zoë", "o'brien", "x_y-z", "Ada Lovelace"})
        EXPECT_TRUE(coursebuild::accountNameUsable(name)) << name;
    // One byte over the limit of 64. The limit counts bytes, so a letter such as "ë", which takes
    // two in UTF-8, uses up two of them.
    const std::string tooLong(65, 'a');
    // One name for each way to fail: no byte at all, a dot, a control character, broken UTF-8 and
    // too great a length. The byte C3 opens a two-byte UTF-8 character whose second byte is not
    // there.
    for (const std::string& name :
         {std::string(), std::string("ada.other"), std::string("a\tb"), std::string("\xC3"), tooLong})
        EXPECT_FALSE(coursebuild::accountNameUsable(name)) << name;
}

} // namespace courseprogramcheckstest
