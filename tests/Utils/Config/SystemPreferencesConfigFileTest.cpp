/*
 * Checks how preferences kept in an ini file under XDG_CONFIG_HOME become sections and values, and
 * how changes go back to that file. Each test makes a PreferencesFolder before any config object,
 * because it points the environment at a temporary directory and the config object reads its store
 * when it is constructed. The first constructor flag selects the flat or the nested form, and the
 * second lets commit() reach the store. Results are compared as one line of text from shape(), or
 * as the exact content of the file after a commit.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/FileContents.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/ConfigFile.h"
#include "TestSupport/ConfigTestSupport.h"
#include "Utils/Files/IDir.h"
#include "Utils/Config/SystemPreferencesConfigFile.h"

namespace systempreferencesconfigfiletest {

using QX::SystemPreferencesConfigFile;


// A private configuration folder (XDG_CONFIG_HOME) for the length of a test.
class PreferencesFolder {
public:
    PreferencesFolder() : m_env("XDG_CONFIG_HOME", m_dir.path()) {}
    std::string file() const { return m_dir / "orrindal/preferences.ini"; }
    void write(const std::string& text) const {
        // The folder is made here and not in the constructor, so a test can start without one or
        // put a plain file in its place.
        IDir::makeDir(m_dir / "orrindal");
        testsupport::writeFile(file(), text);
    }
    std::string read() const { return testsupport::readFile(file()); }
    const testsupport::ScopedTempDir& dir() const { return m_dir; }

private:
    // m_dir must stay declared before m_env: members are initialised in this order, and m_env is
    // built from m_dir.path(). On destruction m_env goes first, while the directory still exists.
    testsupport::ScopedTempDir m_dir;
    testsupport::ScopedEnv m_env;
};

// The port is "1" under the top-level name Network.Port and "8080" inside [Network], so the result
// shows which form was read. Text holds a quoted "false" beside the bare false of DoLogging, to
// tell a string from a boolean.
const char* const kStore = "Foo = \"top-level string\"\n"
                           "Network.Port = \"1\"\n"
                           "one.two.three = \"x\"\n"
                           "Solo = \"s\"\n"
                           "Flag.On = true\n"
                           "Num.N = 5\n"
                           "\n"
                           "[Network]\n"
                           "Port = \"8080\"\n"
                           "DoLogging = false\n"
                           "Count = 12\n"
                           "Text = \"false\"\n"
                           "\n"
                           "[Empty]\n";


TEST(SystemPreferencesConfigFile, NestedFormReadsDictionariesAsSections) {
    PreferencesFolder folder;
    folder.write(kStore);
    SystemPreferencesConfigFile prefs(false, false);
    EXPECT_FALSE(prefs.isFlat());
    // Top-level values that are not dictionaries are ignored; a number is kept as an empty value; an empty
    // dictionary gives no section.
    EXPECT_EQ(shape(prefs), "[Network] Count=<null> DoLogging=<false> Port=8080 Text=false");
    // The type has to be right as well as the text: a quoted value stays a string, even "false",
    // and only the bare word becomes a boolean.
    EXPECT_EQ(prefs.findValue("Network", "Port", IVariant(), false).type(), IVariant::kString);
    EXPECT_EQ(prefs.findValue("Network", "DoLogging", IVariant(), false).type(), IVariant::kBool);
    EXPECT_EQ(prefs.findValue("Network", "Text", IVariant(), false).type(), IVariant::kString);
    EXPECT_FALSE(prefs.isDirty());
}

TEST(SystemPreferencesConfigFile, FlatFormSplitsPreferenceNames) {
    PreferencesFolder folder;
    folder.write(kStore);
    SystemPreferencesConfigFile prefs(true, false);
    // A name is split at its dots into section and key, and a third part is dropped: one.two.three
    // gives key two in section one. A name without a dot becomes a section with an empty key, as
    // Foo and Solo do. The dictionaries Network and Empty have no dot either, so they appear as an
    // empty key with a null value.
    EXPECT_EQ(shape(prefs),
              "[Empty] =<null> [Flag] On=<true> [Foo] =top-level string [Network] =<null> Port=1 "
              "[Num] N=<null> [Solo] =s [one] two=x");
}

TEST(SystemPreferencesConfigFile, MissingStoreAndUnreadableLines) {
    PreferencesFolder folder;
    SystemPreferencesConfigFile missing(false, false);
    EXPECT_EQ(shape(missing), "");

    // The capture has to start before the next object is constructed, since the warning is logged
    // while the store is read.
    testsupport::LogCapture log;
    folder.write("[S]\nk = \"unterminated\ngood = true\n");
    SystemPreferencesConfigFile prefs(false, false);
    EXPECT_EQ(shape(prefs), "[S] good=<true>");
    const std::vector<testsupport::LogCapture::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, AppLog::kWarning);
    EXPECT_EQ(lines[0].text, "Utils: From (SystemPreferencesConfigFile::rereadPreferences): Skipped in the "
                             "preferences " +
                                 folder.file() + ", line 2: quoted text without its closing quote");
}

// A re-read brings in added and changed preferences; one removed from the store keeps its last value, as does
// an uncommitted change.
TEST(SystemPreferencesConfigFile, RereadFollowsTheStore) {
    PreferencesFolder folder;
    folder.write("[Net]\nPort = \"1\"\nHost = \"h\"\n");
    SystemPreferencesConfigFile prefs(false, false);
    prefs.insert("Net", "Local", IVariant("not committed"));
    folder.write("[Net]\nPort = \"2\"\n[App]\nOn = true\n");
    prefs.reread();
    // Port goes from 1 to 2 and App is new. Host is no longer in the file and Local never was, yet
    // both stay.
    EXPECT_EQ(shape(prefs), "[App] On=<true> [Net] Host=h Local=not committed Port=2");
    EXPECT_FALSE(prefs.isDirty());
}

TEST(SystemPreferencesConfigFile, FlatWriteReplacesTheApplicationsPreferences) {
    PreferencesFolder folder;
    folder.write("Other = \"x\"\nS.k = \"old\"\n[Dict]\na = \"b\"\n");
    SystemPreferencesConfigFile prefs(true, true);
    // In the flat form Other and Dict are each a section with an empty key, so erasing the section
    // removes the whole preference.
    prefs.erase("Other");
    prefs.erase("Dict");
    prefs.insert("S", "k", IVariant("v"));
    prefs.insert("S", "on", IVariant(true));
    prefs.insert("S", "n", IVariant(7));
    ASSERT_TRUE(prefs.commit());
    EXPECT_FALSE(prefs.isDirty());
    // Every value is written as a string; preferences not in the file are removed from the store.
    EXPECT_EQ(folder.read(), "S.k = \"v\"\nS.n = \"7\"\nS.on = \"true\"\n");

    // Since all values were stored as quoted text, n comes back as 7 and not as null, and on as
    // the string true and not as a boolean.
    SystemPreferencesConfigFile again(true, false);
    EXPECT_EQ(shape(again), "[S] k=v n=7 on=true");
}

TEST(SystemPreferencesConfigFile, NestedWriteStoresOneDictionaryPerSection) {
    PreferencesFolder folder; // no store yet: the folder is made on the first write
    SystemPreferencesConfigFile prefs(false, true);
    EXPECT_TRUE(prefs.commit()); // nothing to write
    prefs.insert("Network", "Port", IVariant(8080));
    prefs.insert("Network", "DoLogging", IVariant(false));
    prefs.insert("Network", "Host", IVariant("say \"hi\""));
    prefs.insert("App", "Name", IVariant("Orrindal"));
    ASSERT_TRUE(prefs.commit());
    // Sections and keys come out sorted, not in the order of insertion: App was inserted last and
    // is written first. Quotes inside a value are escaped with a backslash, and a blank line
    // separates the sections.
    EXPECT_EQ(folder.read(), "[App]\nName = \"Orrindal\"\n\n[Network]\nDoLogging = \"false\"\nHost = \"say "
                             "\\\"hi\\\"\"\nPort = \"8080\"\n");

    SystemPreferencesConfigFile again(false, false);
    EXPECT_EQ(shape(again), "[App] Name=Orrindal [Network] DoLogging=false Host=say \"hi\" Port=8080");
}

TEST(SystemPreferencesConfigFile, ReadOnlyFilesNeverWrite) {
    PreferencesFolder folder;
    folder.write("[Net]\nPort = \"1\"\n");
    {
        SystemPreferencesConfigFile prefs(false, false);
        prefs.insert("Net", "Port", IVariant("9"));
        // A file opened without the write flag reports success and drops its dirty state, although
        // nothing reaches the store.
        EXPECT_TRUE(prefs.commit());
        EXPECT_FALSE(prefs.isDirty());
    }
    EXPECT_EQ(folder.read(), "[Net]\nPort = \"1\"\n");

    // In the chain's role 5 without a user file, writes go to the preferences and are never saved.
    QX::ConfigChain chain;
    auto* prefs = new SystemPreferencesConfigFile(false, false);
    chain.insertConfig(prefs, true, QX::ConfigChain::ROLE_SYSTEM);
    chain.insert("Net", "Port", IVariant("9"));
    EXPECT_EQ(chain.getWritableConfigFile(), prefs);
    EXPECT_EQ(prefs->findValue("Net", "Port", IVariant(), false).toString(), "9");
    EXPECT_TRUE(chain.commit());
    EXPECT_EQ(folder.read(), "[Net]\nPort = \"1\"\n");
}

TEST(SystemPreferencesConfigFile, FailedWriteKeepsTheChanges) {
    PreferencesFolder folder;
    // A plain file already has the folder's name, so the folder cannot be made and the write has
    // to fail.
    testsupport::writeFile(folder.dir() / "orrindal", "a file where the folder should be");
    SystemPreferencesConfigFile prefs(false, true);
    prefs.insert("Net", "Port", IVariant("9"));
    EXPECT_FALSE(prefs.commit());
    // The object stays dirty after the failure, so the change is not forgotten and a later
    // commit() still has something to write.
    EXPECT_TRUE(prefs.isDirty());
}

} // namespace systempreferencesconfigfiletest
