#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/ConfigTestSupport.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RunInChild.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Files/IDir.h"
#include "Utils/Text/StringStream.h"

namespace configfiletest {

VSectionMap parsed(const std::string& text) {
    VSectionMap sections;
    ConfigFileParser(sections).parse(text);
    return sections;
}

std::string written(const VSectionMap& sections) {
    StringStream out;
    for (const auto& [name, section] : sections)
        ConfigFileParser::print(name, section, out);
    return out.str();
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Every case of the line grammar, as the parsed sections it gives.
TEST(ConfigFileParser, ReadsTheIniGrammar) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"keys before the first header go to the empty-named section; a repeated key replaces",
         "a=1\n[S]\nb = two words  \nb=3", "[] a=1 [S] b=3"},
        {"value after a run of equals signs", "x==y", "[] x=y"},
        {"an equals sign at the start is skipped", "=z", "[] z="},
        {"a line without equals is a key without value", "k", "[] k="},
        {"only the first equals sign splits", "k = a=b", "[] k=a=b"},
        {"an equals sign after a blank stays in the value", "k = =b", "[] k==b"},
        {"header trimmed, text after the bracket ignored", "  [  Net ] more text\nk=v", "[Net] k=v"},
        {"header without closing bracket", "[Open\nk=v", "[Open] k=v"},
        {"blank header names the empty section", "[S]\na=1\n[ \t ]\nk=v", "[] k=v [S] a=1"},
        {"quotes and semicolons are part of the value", "k = \"quoted\" ; note # more",
         "[] k=\"quoted\" ; note # more"},
        {"comment lines, also indented", "# c1\n; c2\n \t# c3\n\t;c4\nk=v", "[] k=v"},
        {"a header without keys leaves no section", "[Empty]\n[Next]\nk=v", "[Next] k=v"},
        {"a repeated header continues its section", "[S]\na=1\n[T]\nb=2\n[S]\nc=3", "[S] a=1 c=3 [T] b=2"},
        {"CRLF, CR and LF line ends, empty lines vanish", "[S]\r\na=1\r\rb=2\n\n\nc=3\r\n",
         "[S] a=1 b=2 c=3"},
        {"white space of every kind trimmed", "\v\f k \t=\t v \f\v", "[] k=v"},
        {"no byte-order mark is recognised", "\xEF\xBB\xBF[S]\nk=v", "[] k=v \xEF\xBB\xBF[S]="},
        {"keys are case-sensitive", "[S]\nKey=1\nkey=2", "[S] Key=1 key=2"},
        {"empty text", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shape(parsed(c.text)), c.expected) << c.name;

    // Values are stored as strings, whatever they look like.
    const VSectionMap sections = parsed("b=true\nn=42");
    EXPECT_EQ(sections.at("").at("b").type(), IVariant::kString);
    EXPECT_EQ(sections.at("").at("n").type(), IVariant::kString);
}

TEST(ConfigFileParser, WritesTheExactForm) {
    VSectionMap sections;
    sections["Net"]["b"] = IVariant("2");
    sections["Net"]["a"] = IVariant("1");
    sections["App"]["c"] = IVariant("three words");
    EXPECT_EQ(written(sections), "[ App ]\n\tc\t= three words\n\n[ Net ]\n\ta\t= 1\n\tb\t= 2\n\n");

    // Other kinds are written as their text; an empty section is still written.
    VSectionMap kinds;
    kinds[""]["flag"] = IVariant(true);
    kinds[""]["n"] = IVariant(42);
    kinds[""]["none"] = IVariant();
    kinds["Empty"];
    EXPECT_EQ(written(kinds), "[  ]\n\tflag\t= true\n\tn\t= 42\n\tnone\t= \n\n[ Empty ]\n\n");
}

TEST(ConfigFileParser, WrittenFormReadsBack) {
    VSectionMap sections;
    sections["S"]["padded"] = IVariant("  inner  blanks  ");
    sections["S"]["#hidden"] = IVariant("x");
    sections["S"]["quote"] = IVariant("\"q\";c");
    sections["S"]["eq"] = IVariant("=a=b");
    sections["T/U"]["k"] = IVariant("v");
    // Leading and trailing blanks of values are lost and a key starting with "#" comes back as a comment;
    // an equals sign at the start of a value survives (the blank after the separator protects it).
    EXPECT_EQ(shape(parsed(written(sections))), "[S] eq==a=b padded=inner  blanks quote=\"q\";c [T/U] k=v");
}

// A line break inside a value (or key, or section name) cannot start a line of its own in the file: it is
// written as a blank, so that a value taken from elsewhere never adds sections or keys.
TEST(ConfigFileParser, LineBreaksInsideValuesCannotAddEntries) {
    VSectionMap sections;
    sections["S"]["user"] = IVariant("ann\n[Stores]\r\npath=/etc");
    sections["A\nB"]["k\rey"] = IVariant("v");
    const std::string text = written(sections);
    EXPECT_EQ(text, "[ A B ]\n\tk ey\t= v\n\n[ S ]\n\tuser\t= ann [Stores]  path=/etc\n\n");
    EXPECT_EQ(shape(parsed(text)), "[A B] k ey=v [S] user=ann [Stores]  path=/etc");
}

TEST(AConfigFile, FindValueSearchesParentSections) {
    MemoryConfig config;
    EXPECT_EQ(config.findValue("S", "k", IVariant("default"), true).toString(), "default"); // no sections
    config.insert("", "k", IVariant("root"));
    config.insert("Stores", "k", IVariant("stores"));
    config.insert("Stores", "only", IVariant("stores only"));
    config.insert("Stores/Local", "k", IVariant("local"));
    config.insert("A", "k", IVariant("a"));
    config.insert("X\\Y", "w", IVariant("backslash parent"));

    struct Case {
        const char* section;
        const char* key;
        bool parents;
        const char* expected;
    } cases[] = {
        {"Stores/Local/Cache", "k", true, "local"},
        {"Stores/Local/Cache", "only", true, "stores only"},
        {"Stores/Local/Cache", "k", false, "-"},
        {"A/B", "k", true, "a"},
        {"A/B", "k", false, "-"},
        {"Elsewhere", "k", true, "root"},
        {"X\\Y\\Z", "w", true, "backslash parent"},
        {"Mixed/X\\Y", "w", true, "-"},
        {"Stores/Local/Cache", "none", true, "-"},
        {"A", nullptr, true, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config.findValue(c.section, c.key, IVariant("-"), c.parents).toString(), c.expected)
            << c.section << " " << (c.key ? c.key : "(null)");
}

TEST(AConfigFile, InsertMarksDirtyOnlyForRealChanges) {
    MemoryConfig config;
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(config.findSection("S"), nullptr);

    config.insert("S", "k", IVariant()); // a new key starts out empty: nothing changed
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(shape(config), "[S] k=<null>");

    config.insert("S", "k", IVariant("v"));
    EXPECT_TRUE(config.isDirty());
    MemoryConfig fresh(config.sections());
    fresh.insert("S", "k", IVariant("v")); // equal value
    EXPECT_FALSE(fresh.isDirty());
    fresh.insert("S", "k", IVariant("w"));
    EXPECT_TRUE(fresh.isDirty());
    VSectionMap textTrue;
    textTrue["S"]["k"] = IVariant("true");
    MemoryConfig typed(textTrue);
    typed.insert("S", "k", IVariant("true"));
    EXPECT_FALSE(typed.isDirty());
    typed.insert("S", "k", IVariant(true)); // no conversion before comparing: another kind is a change
    EXPECT_TRUE(typed.isDirty());

    MemoryConfig news;
    news.insert("S", "k", IVariant("first"));
    news.insertNew("S", "k", IVariant("second"));
    news.insertNew("S", "j", IVariant("new"));
    EXPECT_EQ(shape(news), "[S] j=new k=first");

    MemoryConfig sections;
    VDictionary replacement;
    replacement["x"] = IVariant("1");
    sections.insert("S", "old", IVariant("gone"));
    sections.insert("S", replacement);
    EXPECT_EQ(shape(sections), "[S] x=1");
    const VDictionary* found = sections.findSection("S");
    ASSERT_NE(found, nullptr);
    sections.insert("S", *found); // its own section: unchanged, but counted as a change
    EXPECT_EQ(shape(sections), "[S] x=1");
}

TEST(AConfigFile, EraseKeysExistsAndLists) {
    MemoryConfig config;
    EXPECT_FALSE(config.erase("S", "k"));
    EXPECT_FALSE(config.erase("S"));
    config.insert("", "k", IVariant("in the empty section"));
    config.insert("S", "a", IVariant("1"));
    config.insert("S", "b", IVariant("2"));
    config.insert("T", "c", IVariant("3"));

    EXPECT_FALSE(config.keyExists("", "k")); // the empty section name never exists for keyExists
    EXPECT_FALSE(config.keyExists("S", ""));
    EXPECT_TRUE(config.keyExists("S", "a"));
    EXPECT_FALSE(config.keyExists("S", "c"));

    AConfigFile::NameSet names{"kept"};
    config.keys(names); // adds to what the set holds
    EXPECT_EQ(names, (AConfigFile::NameSet{"", "S", "T", "kept"}));
    config.keys("S", names); // replaces it
    EXPECT_EQ(names, (AConfigFile::NameSet{"a", "b"}));
    config.keys("Missing", names);
    EXPECT_TRUE(names.empty());

    MemoryConfig clean(config.sections());
    EXPECT_FALSE(clean.erase("S", "missing"));
    EXPECT_FALSE(clean.isDirty());
    EXPECT_TRUE(clean.erase("S", "a"));
    EXPECT_TRUE(clean.isDirty());
    EXPECT_TRUE(clean.erase("T"));
    EXPECT_FALSE(clean.erase("T"));
    EXPECT_EQ(shape(clean), "[] k=in the empty section [S] b=2");
}

TEST(ConfigFile, ResolvesRelativePaths) {
    testsupport::ScopedTempDir dir;
    testsupport::ScopedCurrentDir inDir(dir.path());
    QXString<char> here;
    ASSERT_TRUE(IDir::pwd(here));
    struct Case {
        const char* path;
        std::string expected;
    } cases[] = {
        {"conf.ini", here + "/conf.ini"},   {"sub/conf.ini", here + "/sub/conf.ini"},
        {"/etc/conf.ini", "/etc/conf.ini"}, {"\\share\\conf.ini", "\\share\\conf.ini"},
        {"C:conf.ini", "C:conf.ini"},       {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfigFile::resolveFilename(c.path), c.expected) << c.path;
    ConfigFile relative("conf.ini", true);
    EXPECT_EQ(relative.filename(), here + "/conf.ini");
}

TEST(ConfigFile, ReadsChangesAndWritesTheWholeFile) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "QX.Ini";
    testsupport::writeFile(path, "# a comment that goes\n[Net]\nb = 2\na=1\n\n[App]\nc = three\n");
    {
        ConfigFile config(path, true);
        EXPECT_EQ(shape(config), "[App] c=three [Net] a=1 b=2");
        EXPECT_FALSE(config.isDirty());
        config.insert("Net", "a", IVariant("1")); // equal: nothing to write
        EXPECT_TRUE(config.commit());
        EXPECT_EQ(testsupport::readFile(path),
                  "# a comment that goes\n[Net]\nb = 2\na=1\n\n[App]\nc = three\n");

        config.insert("Net", "port", IVariant(9));
        EXPECT_TRUE(config.commit());
        EXPECT_FALSE(config.isDirty());
        EXPECT_EQ(testsupport::readFile(path),
                  "[ App ]\n\tc\t= three\n\n[ Net ]\n\ta\t= 1\n\tb\t= 2\n\tport\t= 9\n\n");

        // A re-read replaces the content: a key removed from the file is gone.
        testsupport::writeFile(path, "[Net]\na=changed\n");
        config.reread();
        EXPECT_EQ(shape(config), "[Net] a=changed");

        // The destructor writes what is still uncommitted.
        config.erase("Net", "a");
        config.insert("New", "k", IVariant("v"));
    }
    EXPECT_EQ(testsupport::readFile(path), "[ Net ]\n\n[ New ]\n\tk\t= v\n\n");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"QX.Ini"}); // no temporary file left
}

// Commits from several threads while the settings change (start-up writes its configuration on a thread of
// its own): whatever the order they run in, the file ends with the last change, and a change made while a
// commit was writing is written by the next commit.
TEST(ConfigFile, CommitsFromSeveralThreadsEndWithTheLastChange) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "QX.Ini";
    ConfigFile config(path, true);
    constexpr int kChanges = 40;
    std::atomic<bool> done{false};
    std::vector<std::thread> committers;
    for (int i = 0; i < 2; ++i)
        committers.emplace_back([&] {
            while (!done.load())
                config.commit();
        });
    for (int n = 1; n <= kChanges; ++n) {
        config.insert("App", "n", IVariant(n));
        config.commit();
    }
    done = true;
    for (std::thread& committer : committers)
        committer.join();
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(ConfigFile(path, false).findValue("App", "n", IVariant(0), false).toInt32(), kChanges);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"QX.Ini"}); // no temporary file left
}

TEST(ConfigFile, MissingReadOnlyAndNamelessFiles) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "new.ini";
    {
        ConfigFile config(path, true); // missing: empty, becomes the file on commit
        EXPECT_EQ(config.findSection("S"), nullptr);
        config.insert("S", "k", IVariant("v"));
        EXPECT_TRUE(config.commit());
    }
    EXPECT_EQ(testsupport::readFile(path), "[ S ]\n\tk\t= v\n\n");

    {
        ConfigFile readOnly(path, false);
        readOnly.insert("S", "k", IVariant("changed"));
        EXPECT_TRUE(readOnly.commit()); // writes nothing, but the changes count as handled
        EXPECT_FALSE(readOnly.isDirty());
        readOnly.insert("S", "k", IVariant("again"));
    } // nor does its destructor write
    EXPECT_EQ(testsupport::readFile(path), "[ S ]\n\tk\t= v\n\n");

    ConfigFile nameless(static_cast<const char*>(nullptr), true);
    EXPECT_EQ(nameless.filename(), "");
    EXPECT_TRUE(nameless.commit()); // nothing to write
    nameless.insert("S", "k", IVariant("v"));
    EXPECT_FALSE(nameless.commit());
    EXPECT_TRUE(nameless.isDirty());
    nameless.erase("S");
    EXPECT_FALSE(nameless.commit()); // still dirty: the erase is a change too
}

// Something that is not a regular file in the file's place is not read (a FIFO would block the reader).
TEST(ConfigFile, OnlyRegularFilesAreRead) {
    testsupport::ScopedTempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    ConfigFile fifo(dir / "fifo.ini", false);
    EXPECT_EQ(shape(fifo), "");
    ConfigFile folder(dir.path(), false);
    EXPECT_EQ(shape(folder), "");

    // A re-read of a file that became unreadable keeps the content.
    const std::string path = dir / "conf.ini";
    testsupport::writeFile(path, "k=v\n");
    ConfigFile config(path, false);
    ASSERT_EQ(unlink(path.c_str()), 0);
    config.reread();
    EXPECT_EQ(shape(config), "[] k=v");
}

// What is in the file's place is named with the reason it is not read: a folder, something that is not a
// regular file, and a regular file its reader may not read (the system's reason, never "not a regular file").
// The reader of the last runs as an unprivileged user in a child process when the test runs as root (the
// superuser reads every file).
TEST(ConfigFile, WhatIsNotReadIsNamedWithItsReason) {
    testsupport::ScopedTempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0644), 0);
    const std::string locked = dir / "locked.ini";
    testsupport::writeFile(locked, "k=v\n");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {{dir.path(), "it is a folder"},
                 {dir / "fifo.ini", "it is not a regular file"},
                 {locked, "Permission denied"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // In a process of its own, which may become another user.
        const int status = testsupport::runInChild([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return 3;
            testsupport::LogCapture log;
            ConfigFile config(c.path, false);
            const std::string expected =
                "The settings file " + c.path + " is not read: " + c.reason + "; its settings are not used";
            for (const auto& line : log.lines())
                if (line.text.find(expected) != std::string::npos && line.level == AppLog::kWarning)
                    return 0;
            return 1;
        });
        EXPECT_EQ(status, 0);
    }
}

// A file that delivers fewer bytes than its size promises (sysfs files claim a page) gives an empty
// configuration and two warnings.
TEST(ConfigFile, ShortReadLogsAndLeavesTheContentEmpty) {
    const std::string path = testsupport::shortReadFile();
    if (path.empty())
        GTEST_SKIP() << "sysfs is not mounted: no file here delivers fewer bytes than its size";
    testsupport::LogCapture log;
    ConfigFile config(path, false);
    EXPECT_EQ(shape(config), "");
    const std::vector<testsupport::LogCapture::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, AppLog::kWarning);
        EXPECT_EQ(line.text.find("Utils: From (ConfigFile::readConfig_): "), 0u) << line.text;
    }
    EXPECT_NE(lines[0].text.find("We tried to read 4096 characters but got "), std::string::npos)
        << lines[0].text;
    EXPECT_NE(lines[0].text.find(" characters for " + path), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[1].text.find("Error state is: ("), std::string::npos) << lines[1].text;
}

TEST(ConfigFile, FailedCommitKeepsTheOldFileAndTheChanges) {
    testsupport::ScopedTempDir dir;

    ConfigFile nowhere(dir / "missing/folder/QX.Ini", true);
    nowhere.insert("S", "k", IVariant("v"));
    EXPECT_FALSE(nowhere.commit());
    EXPECT_TRUE(nowhere.isDirty());

    const std::string path = dir / "QX.Ini";
    const std::string old = "[ S ]\n\tk\t= old\n\n";
    testsupport::writeFile(path, old);
    ConfigFile config(path, true);
    config.insert("S", "k", IVariant(std::string(200000, 'x')));
    {
        testsupport::ScopedFileSizeLimit limit(8192); // the write fails part-way, as on a full disk
        errno = 0;
        EXPECT_FALSE(config.commit());
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_TRUE(config.isDirty());
    EXPECT_EQ(testsupport::readFile(path), old);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"QX.Ini"});

    EXPECT_TRUE(config.commit()); // room again: the pending change arrives
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(testsupport::readFile(path).size(), 200000u + 13u);
}

// A process killed in the middle of a commit (here by the kernel, when its write passes the file size
// limit) leaves the old file whole; the next commit works despite what the dead process left behind.
TEST(ConfigFile, ProcessKilledMidCommitLeavesTheOldFile) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "QX.Ini";
    const std::string old = "[ S ]\n\tk\t= old\n\n";
    testsupport::writeFile(path, old);

    // The child commits to this process's file.
    const int status = testsupport::runInChild(
        [&] {
            alarm(30); // a child that hangs ends with SIGALRM, and the test says so
            ConfigFile config(testsupport::sharedValue("path"), true);
            for (int k = 0; k < 2000; ++k)
                config.insert("S", std::to_string(k), IVariant(std::string(200, 'n')));
            std::signal(SIGXFSZ, SIG_DFL); // passing the limit kills the process
            struct rlimit limit {};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 65536;
            setrlimit(RLIMIT_FSIZE, &limit);
            config.commit();
            return 0;
        },
        {{"path", path}});
    EXPECT_EQ(status, 128 + SIGXFSZ) << "the child ended otherwise than by the file size limit";
    EXPECT_EQ(testsupport::readFile(path), old);

    ConfigFile config(path, true);
    EXPECT_EQ(shape(config), "[S] k=old");
    config.insert("S", "k", IVariant("new"));
    ASSERT_TRUE(config.commit());
    EXPECT_EQ(testsupport::readFile(path), "[ S ]\n\tk\t= new\n\n");
}

// A link in the file's place stays a link: the file it points to is replaced. Permission bits are kept.
TEST(ConfigFile, CommitKeepsLinksAndPermissions) {
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(IDir::makeDir(dir / "real"));
    const std::string target = dir / "real/settings.ini";
    testsupport::writeFile(target, "k=old\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), (dir / "QX.Ini").c_str()), 0);

    ConfigFile config(dir / "QX.Ini", true);
    config.insert("", "k", IVariant("new"));
    ASSERT_TRUE(config.commit());

    struct stat info;
    ASSERT_EQ(lstat((dir / "QX.Ini").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(testsupport::readFile(target), "[  ]\n\tk\t= new\n\n");
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(folderEntries(dir / "real"), std::vector<std::string>{"settings.ini"});
}

} // namespace configfiletest
