/*
 * Checks the path functions of IPath as pure text work: the paths are string literals, and no file
 * is created or opened. Most tests walk a table of inputs and expected results, then add single
 * calls that change the separator set or the volume separator. Expectations do not stop a test, so
 * the remaining rows still run after a mismatch. The tests share no state and can run in any
 * order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/Files/IPath.h"

namespace ipathtest {


using S = QXString<char>;

TEST(IPathTest, DirectoryPart) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // The cut is at the last separator, and just that one goes: "a//b" gives "a/", while "a/b/"
    // gives "a/b". Without a separator the answer is ".", and a lone leading separator stays as
    // the root.
    const Case cases[] = {
        {"a/b/c.txt", "a/b"}, {"c.txt", "."}, {"/c.txt", "/"}, {"a/b/", "a/b"},    {"a//b", "a/"}, {"", "."},
        {"/", "/"},           {"//x", "/"},   {"./x", "."},    {"../x/y", "../x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IPath::pathName(c.path), c.expected) << c.path;

    // Other separator sets: asset names use "\", and both at once count alike.
    EXPECT_EQ(IPath::pathName("classes\\a.qxcls", false, "\\"), "classes");
    EXPECT_EQ(IPath::pathName("a/b\\c", false, "/\\"), "a/b");
    EXPECT_EQ(IPath::pathName("\\x", false, "\\/"), "\\"); // the root is the first separator of the set
    // With an empty set nothing separates, so "a/b" counts as a bare name and its folder is ".".
    EXPECT_EQ(IPath::pathName("a/b", false, ""), ".");

    // A volume separator drops the volume unless it is kept.
    EXPECT_EQ(IPath::pathName("C:dir/x", false, "/", ":"), "dir");
    EXPECT_EQ(IPath::pathName("C:dir/x", true, "/", ":"), "C:dir");
}

TEST(IPathTest, FileNameExtensionAndBase) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* extension;
        const char* basePath;
        const char* baseName;
    };
    // The extension starts after the last dot of the file name, so the dot in "dir.d/file" does
    // not count. The base loses that dot too: "file." becomes "file", and ".profile" leaves an
    // empty base.
    const Case cases[] = {
        {"dir/file.txt", "file.txt", "txt", "dir/file", "file"},
        {"dir.d/file", "file", "", "dir.d/file", "file"},
        {".profile", ".profile", "profile", "", ""},
        {"dir/.x", ".x", "x", "dir/", ""},
        {"a/b.tar.gz", "b.tar.gz", "gz", "a/b.tar", "b.tar"},
        {"a/b/", "", "", "a/b/", ""},
        {"noext", "noext", "", "noext", "noext"},
        {"file.", "file.", "", "file", "file"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IPath::fileName(c.path), c.fileName);
        EXPECT_EQ(IPath::extension(c.path), c.extension);
        EXPECT_EQ(IPath::basePath(c.path), c.basePath);
        EXPECT_EQ(IPath::baseName(c.path), c.baseName);
    }
    // A class file of a pack, with "\" as folder and extension separator.
    EXPECT_EQ(IPath::baseName("classes\\kex.lang.Object.qxcls", "\\", "\\."), "kex.lang.Object");
    EXPECT_EQ(IPath::fileName("a\\b", "\\"), "b");
    EXPECT_EQ(IPath::fileName("a/b", ""), "a/b");
}

TEST(IPathTest, VolumeTrimmingAndJoining) {
    // No volume separator is assumed by default, so the colon is ordinary text here.
    EXPECT_EQ(IPath::volumeName("C:dir"), "");
    EXPECT_EQ(IPath::volumeName("C:dir", ":"), "C");
    EXPECT_EQ(IPath::volumeName("dir", ":"), "");

    struct Trim {
        const char* path;
        const char* expected;
    };
    for (const Trim& t :
         {Trim{"/", "/"}, Trim{"a///", "a"}, Trim{"///", "/"}, Trim{"a/b", "a/b"}, Trim{"", ""}}) {
        // The old content shows that the result replaces it, even when the path is empty.
        S out("junk");
        EXPECT_EQ(&IPath::trimPathSep(t.path, out), &out);
        EXPECT_EQ(out, t.expected) << t.path;
    }
    S inPlace("x//");
    // Source and target may be the same string, so the trimming must not clear its output before
    // reading the input.
    EXPECT_EQ(IPath::trimPathSep(inPlace, inPlace), "x");

    struct Build {
        std::vector<S> parts;
        const char* expected;
    };
    // A separator is added only where the text so far is not empty and does not end in one. A
    // part's own leading separator is kept, hence "a//b" from "a/" and "/b".
    const Build builds[] = {
        {{"a", "b/", "c"}, "a/b/c"},       {{"a/", "/b"}, "a//b"}, {{}, ""}, {{"", "x"}, "x"},
        {{"/", "usr", "lib"}, "/usr/lib"}, {{"only"}, "only"},
    };
    for (const Build& b : builds) {
        S out("junk");
        EXPECT_EQ(IPath::buildPathString(out, b.parts), b.expected);
        EXPECT_EQ(out, b.expected);
    }

    EXPECT_EQ(IPath::combine("", "name"), "name");
    EXPECT_EQ(IPath::combine("dir", "name"), "dir/name");
    EXPECT_EQ(IPath::combine("dir/", "name"), "dir/name");
    EXPECT_EQ(IPath::combine("dir", "name", ""), "dirname");
}

TEST(IPathTest, AssetNamesMapToRelativePaths) {
    struct Case {
        // A std::string carries its length, so the row with an embedded zero byte reaches the call
        // as three characters instead of ending at "a".
        std::string name;
        const char* path; // null: refused
    };
    const Case cases[] = {
        {"classes\\a.qxcls", "classes/a.qxcls"},
        {"Scenes\\Intro\\Main.Scene", "Scenes/Intro/Main.Scene"}, // case kept
        {"classes/a.qxcls", "classes/a.qxcls"},
        {"a b\\c d.txt", "a b/c d.txt"},
        {"x..y\\.hidden", "x..y/.hidden"}, // dots inside names are fine
        {"...", "..."},
        {"file", "file"},
        {"", nullptr},
        {"\\abs", nullptr},
        {"/abs", nullptr},
        {"..", nullptr},
        {"..\\up", nullptr},
        {"a\\..\\b", nullptr},
        {"a/../b", nullptr},
        {"a\\..", nullptr},
        {"a\\\\b", nullptr},
        {"a\\", nullptr},
        {"a/\\b", nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused name must leave the output as it was, which this marker text reveals.
        S out("unchanged");
        EXPECT_EQ(IPath::assetNameToPath(c.name, out), c.path != nullptr);
        EXPECT_EQ(out, c.path ? c.path : "unchanged");
    }
}


} // namespace ipathtest
