// The course builder's script step over small courses written here: javac's classes become containers in the
// built store at version 1 that the script machine loads and runs, only the course's own classes go there,
// javac's faults and the refused class names fail the step with their reasons, nothing stays behind in the
// temporary folder, and the same sources give the same bytes.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/ScriptStores.h"
#include "Interp/Machine/Interpreter.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Text/UniqueString.h"

namespace coursescriptstest {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Writes each file under `root`/scripts (names may contain folders).
void writeScripts(const fs::path& root, const Files& files) {
    for (const auto& [name, text] : files) {
        const fs::path path = root / "scripts" / name;
        // The folder must exist before the file is written; for the second file of a package it is
        // already there and the call does nothing.
        fs::create_directories(path.parent_path());
        testsupport::writeFile(path.string(), text);
    }
}

// Every regular file below `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    // A map sorted by path, because the directory iterator promises no order; two trees can then
    // be compared with ==. The iterator throws when root is missing, so call this after a build
    // that succeeded.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            out[entry.path().lexically_relative(root).generic_string()] = testsupport::readFile(entry.path());
    return out;
}

// Ends each fault with a newline, which keeps a searched fragment within one fault; no faults give
// an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// A class that calls a helper of its own package and one of the program's classes.
const Files kCounter = {
    {"Tiny/Counter.java",
     "package Tiny;\n"
     "import com.orrindal.Node;\n"
     "public class Counter {\n"
     "    public static int twice(int n) { return Helper.add(n, n); }\n"
     "    public static void show(int node) { Node.setProp(node, \"Visible\", \"1\"); }\n"
     "}\n"},
    {"Tiny/Helper.java", "package Tiny;\n"
                         "class Helper {\n"
                         "    static int add(int a, int b) { return a + b; }\n"
                         "}\n"},
};

TEST(CourseScripts, ClassesLandInTheStoreAtVersionOneAndRunInTheMachine) {
    testsupport::ScopedTempDir dir;
    testsupport::ScopedTempDir scratch;
    // The temporary folder is pointed at an empty one of the test's own before the build, so that
    // anything left behind shows there.
    testsupport::ScopedEnv tmp("TMPDIR", scratch.path());
    writeScripts(dir / "src", kCounter);
    coursebuild::BuildContext ctx;
    coursebuildtest::forScripts(ctx, dir / "src", dir / "out");
    ASSERT_TRUE(coursebuild::buildScripts(ctx)) << joined(ctx.errors);
    EXPECT_TRUE(ctx.errors.empty()) << joined(ctx.errors);
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "javac's scratch folder is removed";

    std::vector<std::string> names;
    for (const auto& [name, bytes] : treeOf(ctx.store()))
        names.push_back(name);
    // The order is that of the map's keys: the capital T of Tiny sorts before the i of idx. The
    // whole list is compared, so an extra file fails the test as a missing one does.
    EXPECT_EQ(names, (std::vector<std::string>{"classes/Tiny.Counter.qxcls", "classes/Tiny.Helper.qxcls",
                                               "classes/idx"}))
        << "the program's com.orrindal.Node stays out of the course's store";

    CountedPointer<ASFileSystem> store(new ASFileSystem(QXString<char>(ctx.store().c_str()), 10));
    for (const char* name : {"classes\\Tiny.Counter.qxcls", "classes\\Tiny.Helper.qxcls"}) {
        CountedPointer<AssetFileHandle> file = store->open(FileVer(name, 1, 0), false);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(store->version(*file), 1u) << name;
        // Version 1 is pinned from both sides: opening at 1 succeeds and reports 1, while asking
        // for 2 gives no file.
        EXPECT_FALSE(store->open(FileVer(name, 2, 0), false)) << name << " is at version 1, not later";
    }

    // Counter names com.orrindal.Node, which the course's store does not hold, so the program's
    // store is given too. Declared before the machine, the stores outlive it.
    coursebuildtest::ScopedScriptStores stores({coursebuildtest::programStore(), ctx.store().string()});
    Interpreter machine;
    ASSERT_TRUE(machine.InitInterpreter(nullptr));
    // twice(21) calls Helper.add(21, 21) and gives 42, so the call crosses from one built
    // container into the other. show is compiled but not run here.
    EXPECT_EQ(machine
                  .InvokeStaticMethod(UniqueString::Get("Tiny.Counter"), UniqueString::Get("twice"),
                                      {IVariant(21)}, true)
                  .toInt32(),
              42);
}

TEST(CourseScripts, FaultsFailTheStepWithTheirReasons) {
    struct Case {
        const char* what;
        Files files;
        const char* javac;                  // null: the build tree's
        std::vector<const char*> fragments; // each in some fault
    };
    const Case cases[] = {
        {"a syntax error",
         {{"Tiny/Broken.java", "package Tiny;\npublic class Broken {\n    int x = ;\n}\n"}},
         nullptr,
         {"scripts: javac failed", "Tiny/Broken.java:3: error: illegal start of expression"}},
        {"a call of a program method that does not exist",
         {{"Tiny/Calls.java", "package Tiny;\npublic class Calls {\n"
                              "    static void f() { com.orrindal.Node.nowhere(1); }\n}\n"}},
         nullptr,
         {"scripts: javac failed", "Calls.java:3: error: cannot find symbol"}},
        {"a class that takes a program class's name",
         {{"com/orrindal/Node.java", "package com.orrindal;\npublic class Node {}\n"}},
         nullptr,
         {"the class com.orrindal.Node is in a package of the program's own classes"}},
        {"a class of the script machine's own package",
         {{"kex/lang/Math.java", "package kex.lang;\npublic class Math {}\n"}},
         nullptr,
         {"the class kex.lang.Math is in a package of the program's own classes"}},
        {"no javac",
         kCounter,
         "/nonexistent/javac",
         {"scripts: javac did not run", "cannot run /nonexistent/javac"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no source or store of an earlier one can affect the
        // result.
        testsupport::ScopedTempDir dir;
        writeScripts(dir / "src", c.files);
        coursebuild::BuildContext ctx;
        coursebuildtest::forScripts(ctx, dir / "src", dir / "out");
        if (c.javac != nullptr)
            ctx.javac = c.javac;
        EXPECT_FALSE(coursebuild::buildScripts(ctx));
        const std::string faults = joined(ctx.errors);
        for (const char* fragment : c.fragments)
            EXPECT_NE(faults.find(fragment), std::string::npos) << fragment << " not in:\n" << faults;
        // exists is also false when the store folder was never made, so these checks hold for a
        // build that stops early.
        EXPECT_FALSE(fs::exists(ctx.store() / "classes/com.orrindal.Node.qxcls"));
        EXPECT_FALSE(fs::exists(ctx.store() / "classes/kex.lang.Math.qxcls"));
    }
}

TEST(CourseScripts, TheSameSourcesGiveTheSameBytes) {
    testsupport::ScopedTempDir dir;
    const fs::path sample = testsupport::sourceDir() + "/courses/sample";
    std::map<std::string, std::string> trees[2];
    for (int i = 0; i < 2; ++i) {
        coursebuild::BuildContext ctx;
        // Each round has a new context and its own output folder (out0, out1), so the second build
        // cannot reuse what the first one wrote.
        coursebuildtest::forScripts(ctx, sample, dir / ("out" + std::to_string(i)));
        ASSERT_TRUE(coursebuild::buildScripts(ctx)) << joined(ctx.errors);
        trees[i] = treeOf(ctx.store());
    }
    // Two empty trees would be equal as well, so a class known to be in the sample must be there
    // first.
    EXPECT_EQ(trees[0].count("classes/Sample.Hello.qxcls"), 1u);
    // Compared inside EXPECT_TRUE, which prints no binary contents on failure.
    EXPECT_TRUE(trees[0] == trees[1]);
}

} // namespace coursescriptstest
