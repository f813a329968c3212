/*
 * Checks the preferences store from its text form up to its file on disk. Some tests work in
 * memory, through text() and parse(), with a path that is never opened; others save to and load
 * from a temporary folder. The helpers scalar and dictionary look a key up and give null when it
 * is absent or holds the other kind, so tests check the pointer before relying on what it points
 * to. Failing writes are provoked with a file size limit, and the choice of the application's file
 * with changed environment variables.
 */
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/Preferences.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedFileSizeLimit.h"
#include "TestSupport/ScopedTempDir.h"

namespace preferencestest {

using Platform::PreferenceDictionary;
using Platform::Preferences;
using Platform::PreferenceScalar;
using Platform::PreferenceValue;


using testsupport::readFile;
using testsupport::writeFile;

// Null for a missing key and also for a key that holds a dictionary, so a non-null result proves
// the kind as well. The result points at the value the store handed out; nothing is copied.
const PreferenceScalar* scalar(const Preferences& store, const std::string& key) {
    const PreferenceValue* value = store.value(key);
    return value ? std::get_if<PreferenceScalar>(value) : nullptr;
}

const PreferenceDictionary* dictionary(const Preferences& store, const std::string& key) {
    const PreferenceValue* value = store.value(key);
    return value ? std::get_if<PreferenceDictionary>(value) : nullptr;
}

// A store with every kind of value and the awkward names that need quoting.
Preferences awkwardStore(const std::string& path) {
    Preferences store(path);
    store.setValue("Solo", PreferenceScalar::string("plain"));
    // A dot in a key has no special meaning: this is a top-level scalar, separate from the key
    // Port inside the Network dictionary below, although both hold 8080.
    store.setValue("Network.Port", PreferenceScalar::string("8080"));
    store.setValue("Flag", PreferenceScalar::boolean(true));
    // Differs from Flag in its kind alone. Written without quotes it would come back as a boolean.
    store.setValue("TrueText", PreferenceScalar::string("true"));
    // Numbers are given as text, so the spelling -2.5e3 has to survive and not turn into -2500.
    store.setValue("Count", PreferenceScalar::number("-2.5e3"));
    store.setValue("Quoted", PreferenceScalar::string("say \"hi\"; # not a comment\\ \n\r\tend"));
    store.setValue("", PreferenceScalar::string("empty key"));
    PreferenceDictionary network;
    network["Port"] = PreferenceScalar::string("8080");
    network["DoLogging"] = PreferenceScalar::boolean(false);
    network["a=b"] = PreferenceScalar::string("=");
    // Blanks around unquoted names and values are dropped on reading, so both sides need quotes to
    // keep theirs.
    network[" padded "] = PreferenceScalar::string("  kept blanks  ");
    // Without quotes this line would be read as a comment, and the next one as a section header.
    network["#hash"] = PreferenceScalar::string("");
    network["[x]"] = PreferenceScalar::number("7");
    store.setValue("Network", network);
    store.setValue("odd]name \"q\"", PreferenceDictionary{{"k", PreferenceScalar::string("v")}});
    // A dictionary without entries has to be written as a bare header, or the key would be lost on
    // loading.
    store.setValue("EmptySection", PreferenceDictionary{});
    return store;
}


// The written form is the documented encoding: scalars first, then sections; strings quoted, booleans and
// numbers bare, names quoted only when they must be.
TEST(Preferences, WritesTheDocumentedText) {
    // The path is just a placeholder: text() builds the contents without touching a file.
    Preferences store("unused");
    store.setValue("Host", PreferenceScalar::string("example.org"));
    store.setValue("Network.Port", PreferenceScalar::string("8080"));
    store.setValue("Flag", PreferenceScalar::boolean(false));
    store.setValue("Size", PreferenceScalar::number("12"));
    store.setValue("Network", PreferenceDictionary{{"DoLogging", PreferenceScalar::boolean(true)},
                                                   {"Port", PreferenceScalar::string("8080")},
                                                   {"a=b", PreferenceScalar::string("x\"y")}});
    // Keys come out sorted and not in the order they were set: Flag before Host, and a=b after
    // Port because capitals sort before small letters. The name a=b needs quotes, since its own
    // equals sign would otherwise end the key.
    EXPECT_EQ(store.text(), "Flag = false\n"
                            "Host = \"example.org\"\n"
                            "Network.Port = \"8080\"\n"
                            "Size = 12\n"
                            "\n"
                            "[Network]\n"
                            "DoLogging = true\n"
                            "Port = \"8080\"\n"
                            "\"a=b\" = \"x\\\"y\"\n");
}

TEST(Preferences, SaveAndLoadKeepEveryValueAndItsKind) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "nested/folder/preferences.ini";
    const Preferences written = awkwardStore(path);
    // Neither nested nor folder exists yet, so save has to create both before it can write.
    ASSERT_TRUE(written.save());

    struct stat info;
    ASSERT_EQ(stat((dir / "nested/folder").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u); // created folders are private to the user

    // A second store, so that everything compared below has come from the file.
    Preferences read(path);
    ASSERT_TRUE(read.load());
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(read.problems().empty()) << read.problems().front();
    EXPECT_EQ(read.keys(), written.keys());
    for (const std::string& key : written.keys())
        EXPECT_TRUE(*read.value(key) == *written.value(key)) << "key '" << key << "'";
    // Writing what was read gives the same text again, so repeated loading and saving does not
    // change the file.
    EXPECT_EQ(read.text(), written.text());

    // The distinction that matters most: the text "true" stays a string, true stays a boolean.
    ASSERT_NE(scalar(read, "TrueText"), nullptr);
    EXPECT_EQ(scalar(read, "TrueText")->kind, PreferenceScalar::Kind::String);
    ASSERT_NE(scalar(read, "Flag"), nullptr);
    EXPECT_EQ(scalar(read, "Flag")->kind, PreferenceScalar::Kind::Boolean);
    ASSERT_NE(dictionary(read, "EmptySection"), nullptr);
    EXPECT_TRUE(dictionary(read, "EmptySection")->empty());
}

// What an administrator may write by hand.
TEST(Preferences, ReadsHandWrittenFiles) {
    Preferences store("unused");
    // Mixes line endings, indented comments and blanks inside the section brackets. Network
    // appears twice, with another section in between, to show that a repeated header continues the
    // earlier section.
    store.parse("# deployment settings\r\n"
                "  ; another comment\n"
                "Top = \"value\"   # a comment after a quoted value\n"
                "Name = Ann Smith\n"
                "Port = 8080\n"
                "Ratio = +.5\n"
                "Version = 1.2.3\n"
                "Off = false\r\n"
                "\n"
                "[ Network ]\n"
                "DoLogging = true\n"
                "Host=example.org\n"
                "Colour = #fff\n"
                "[\"Quoted ] name\"]\n"
                "\"\" = \"empty key\"\n"
                "[Network]\n"
                "Port = \"9090\"\n");
    EXPECT_TRUE(store.problems().empty()) << store.problems().front();

    // A value counts as a number if all of it reads as one: +.5 does and keeps its spelling, while
    // 1.2.3 does not and becomes a string. Name shows that an unquoted value may contain blanks.
    struct Expect {
        const char* key;
        PreferenceScalar value;
    } topLevel[] = {
        {"Top", PreferenceScalar::string("value")},     {"Name", PreferenceScalar::string("Ann Smith")},
        {"Port", PreferenceScalar::number("8080")},     {"Ratio", PreferenceScalar::number("+.5")},
        {"Version", PreferenceScalar::string("1.2.3")}, {"Off", PreferenceScalar::boolean(false)},
    };
    for (const Expect& e : topLevel) {
        ASSERT_NE(scalar(store, e.key), nullptr) << e.key;
        EXPECT_TRUE(*scalar(store, e.key) == e.value) << e.key;
    }

    const PreferenceDictionary* network = dictionary(store, "Network");
    ASSERT_NE(network, nullptr);
    // Port comes from the second Network header and the other three from the first. In Colour the
    // # begins the unquoted value and belongs to it, whereas after the quoted value of Top it
    // begins a comment.
    EXPECT_EQ(*network, (PreferenceDictionary{{"DoLogging", PreferenceScalar::boolean(true)},
                                              {"Host", PreferenceScalar::string("example.org")},
                                              {"Colour", PreferenceScalar::string("#fff")},
                                              {"Port", PreferenceScalar::string("9090")}}));
    ASSERT_NE(dictionary(store, "Quoted ] name"), nullptr);
    EXPECT_EQ(*dictionary(store, "Quoted ] name"),
              (PreferenceDictionary{{"", PreferenceScalar::string("empty key")}}));
}

// Each unreadable line adds one message with its number, counted from 1, and reading goes on with
// the next line.
TEST(Preferences, SkipsLinesItCannotReadAndSaysWhy) {
    Preferences store("unused");
    store.parse("Good = 1\n"
                "no equals sign\n"
                "Open = \"never closed\n"
                "Escape = \"\\q\"\n"
                "Tail = \"x\" y\n"
                "[Unclosed\n"
                "Lost = \"in no section\"\n"
                "[S]\n"
                "Kept = true\n");
    EXPECT_EQ(store.problems(), (std::vector<std::string>{
                                    "line 2: no \"=\" after the key",
                                    "line 3: quoted text without its closing quote",
                                    "line 4: unknown escape \\q",
                                    "line 5: text after the quoted value",
                                    "line 6: section name without its closing bracket",
                                }));
    // After an unreadable header the following keys are top-level ones again.
    EXPECT_EQ(store.keys(), (std::vector<std::string>{"Good", "Lost", "S"}));
    EXPECT_EQ(*dictionary(store, "S"), (PreferenceDictionary{{"Kept", PreferenceScalar::boolean(true)}}));
}

TEST(Preferences, LoadOfMissingAndUnreadableFiles) {
    testsupport::ScopedTempDir dir;
    Preferences missing(dir / "absent.ini");
    // Put in before loading to show that load replaces the contents. A missing file counts as an
    // empty one, so the call succeeds and Old is gone.
    missing.setValue("Old", PreferenceScalar::boolean(true));
    EXPECT_TRUE(missing.load());
    EXPECT_TRUE(missing.keys().empty());

    // A folder can be opened for reading but is no regular file; load reports EINVAL and leaves
    // the store empty.
    Preferences folder(dir.path());
    errno = 0;
    EXPECT_FALSE(folder.load());
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(folder.keys().empty());

    // Mode 0600 lets the user read it, so the refusal is due to the kind of file and not to its
    // permissions.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    Preferences fifo(dir / "fifo");
    EXPECT_FALSE(fifo.load()); // refused without blocking on the missing writer
}

TEST(Preferences, ApplicationFileFollowsTheXdgRules) {
    const struct passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    // Copied into a string at once, because getpwuid may reuse its record when it is called again,
    // as the code under test may do.
    const std::string database = std::string(user->pw_dir) + "/.config/orrindal/preferences.ini";
    // No value means that the variable is absent, which is a different case from one set to an
    // empty text. The table tries both for HOME.
    const std::optional<std::string> unset;
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        {"/xdg/config", "/home/ann", "/xdg/config/orrindal/preferences.ini"},
        {unset, "/home/ann", "/home/ann/.config/orrindal/preferences.ini"},
        {"", "/home/ann", "/home/ann/.config/orrindal/preferences.ini"},
        {"relative/dir", "/home/ann", "/home/ann/.config/orrindal/preferences.ini"}, // relative: ignored
        {unset, unset, database}, // no usable HOME: the user database names the home folder
        {unset, "", database},
        {unset, "relative", database},
    };
    for (const Case& c : cases) {
        // Both variables are set before the path is asked for, in the scope of one round, so that
        // no case sees the environment of another.
        testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        testsupport::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Preferences::applicationFile(), c.expected)
            << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

// A write that fails part-way (the file size limit stands in for a full disk) leaves the old file as it was
// and no temporary file behind; a successful write keeps the old file's permission bits.
TEST(Preferences, SaveReplacesTheFileWholeOrNotAtAll) {
    testsupport::ScopedTempDir dir;
    const std::string path = dir / "preferences.ini";
    writeFile(path, "Old = \"content\"\n");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    Preferences big(path);
    // 100000 bytes against a limit of 4096: the write starts well and then breaks off part-way,
    // which is the moment at which the old file could be damaged.
    big.setValue("Big", PreferenceScalar::string(std::string(100000, 'x')));
    {
        testsupport::ScopedFileSizeLimit limit(4096);
        errno = 0;
        EXPECT_FALSE(big.save());
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(readFile(path), "Old = \"content\"\n");
    // Listing the whole folder finds a leftover temporary file whatever its name is.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries.push_back(entry.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"preferences.ini"});

    // The same store is saved again once the limit has ended, so a failed save does not stop a
    // later one.
    ASSERT_TRUE(big.save());
    EXPECT_EQ(readFile(path), big.text());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A link in the file's place stays a link; the file it points to gets the new content.
    const std::string linked = dir / "linked.ini";
    // Saving has to follow the link to its target; putting a new file in the link's own place
    // would leave preferences.ini with the old contents.
    ASSERT_EQ(symlink(path.c_str(), linked.c_str()), 0);
    Preferences throughLink(linked);
    throughLink.setValue("Via", PreferenceScalar::boolean(true));
    ASSERT_TRUE(throughLink.save());
    // lstat describes the link itself, where stat would follow it and report a regular file.
    ASSERT_EQ(lstat(linked.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readFile(path), "Via = true\n");
}

} // namespace preferencestest
