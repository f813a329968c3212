// The application configuration: every key with its default and with a configured value, the fallbacks
// ("RenderEngine" of "AppConfig", "AllowRecordMacro" following "AllowAutomation", option "r" over
// "LoginScene"), the entry-definition scan of "sdf" arguments, and the default domain change.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Config/ConfigChain.h"
#include "Utils/Config/GetOpt.h"
#include "Utils/Config/MemoryConfigFile.h"
#include "Utils/System/OS.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Values/VDictionary.h"

namespace appframeworkconfigurationdatatest {

using Config = IAppFrameworkConfigurationData;

// A chain whose only member is a writable memory file at role 4.
struct ConfigDataChain {
    // The file is created here and handed to the chain. m_user stays a plain pointer for direct
    // inserts, and this struct doesn't delete it.
    ConfigDataChain() {
        m_user = new MemoryConfigFile(true);
        m_chain.insertConfig(m_user, true, QX::ConfigChain::ROLE_USER);
    }
    // The insert goes straight into the memory file, behind the chain's back. Rebuilding the cache
    // afterwards makes the new value visible to lookups through the chain.
    void set(const char* section, const char* key, const IVariant& value) {
        m_user->insert(section, key, value);
        m_chain.rebuildCache();
    }
    QX::ConfigChain m_chain;
    MemoryConfigFile* m_user;
};

// One table row: where a key lives, how to read it, and the expected text before and after it is
// set. The reader turns bools, numbers and sizes into text so that one table covers them together.
// It is a plain function pointer, so the lambdas can't capture anything.
struct KeyCase {
    const char* section;
    const char* key;
    std::string (*read)(const Config&);
    std::string defaultValue;
    IVariant configured;
    std::string configuredValue;
};

std::string asText(bool b) {
    return b ? "true" : "false";
}

TEST(AppFrameworkConfigurationData, EveryKeyDefaultAndConfigured) {
    // This default depends on the machine: "false" on a server system, "true" elsewhere. The row
    // below configures the opposite value, so on a server the text goes from "false" to "true" and
    // on other systems from "true" to "false".
    const std::string stretchDefault = asText(!OS::IsServerOS());
    // In each row the configured text differs from the default, so a getter that ignored its key
    // would fail the second check. Keep that when adding rows. Key and getter names may differ:
    // "InstallFonts" is read by InstallPrivateFonts. MaxFrameRate is configured as the string "60"
    // to show that text is converted to a number.
    const std::vector<KeyCase> cases = {
        {"AppConfig", "DefaultShell", [](const Config& c) { return std::string(c.DefaultShell()); },
         "Main.OrrindalCentral", IVariant("Main.Other"), "Main.Other"},
        {"AppConfig", "LoginScene", [](const Config& c) { return std::string(c.LoginScene()); },
         "Main.OrrindalLogin", IVariant("Main.Login2"), "Main.Login2"},
        {"AppConfig", "RunInWindow", [](const Config& c) { return asText(c.RunInWindow()); }, "false",
         IVariant(true), "true"},
        {"AppConfig", "RunAsService", [](const Config& c) { return asText(c.RunAsService()); }, "false",
         IVariant(true), "true"},
        {"AppConfig", "AllowTaskSwitch", [](const Config& c) { return asText(c.AllowTaskSwitch()); }, "true",
         IVariant(false), "false"},
        {"AppConfig", "AllowAutomation", [](const Config& c) { return asText(c.AllowAutomation()); }, "false",
         IVariant(true), "true"},
        {"AppConfig", "AllowRecordMacro", [](const Config& c) { return asText(c.AllowRecordMacro()); },
         "false", IVariant(true), "true"},
        {"AppConfig", "AllowWindowedSwitching",
         [](const Config& c) { return asText(c.AllowFullScreenToWindowedSwitching()); }, "true",
         IVariant(false), "false"},
        {"AppConfig", "PauseWhenLoseFocus", [](const Config& c) { return asText(c.PauseWhenLoseFocus()); },
         "true", IVariant(false), "false"},
        {"AppConfig", "InstallFonts", [](const Config& c) { return asText(c.InstallPrivateFonts()); }, "true",
         IVariant(false), "false"},
        {"AppConfig", "AudioEngine", [](const Config& c) { return std::string(c.AudioEngine()); }, "Default",
         IVariant("Null"), "Null"},
        {"AppConfig", "ProjDir", [](const Config& c) { return std::string(c.ProjDir()); }, "C:\\Projects\\QX",
         IVariant("/srv/proj"), "/srv/proj"},
        {"AppConfig", "RunSelfHealing", [](const Config& c) { return asText(c.RunSelfHealing()); }, "false",
         IVariant(true), "true"},
        {"AppConfig", "DownloadAll", [](const Config& c) { return asText(c.DownloadAll()); }, "false",
         IVariant(true), "true"},
        {"Graphics", "RenderEngine", [](const Config& c) { return std::string(c.RenderEngine()); }, "",
         IVariant("GL"), "GL"},
        {"AppConfig", "RenderEngine", [](const Config& c) { return std::string(c.RenderEngine()); }, "",
         IVariant("Soft"), "Soft"},
        {"Graphics", "HardwareStretchEnabled",
         [](const Config& c) { return asText(c.HardwareStretchEnabled()); }, "true", IVariant(false),
         "false"},
        {"Graphics", "AllowResolutionChanges",
         [](const Config& c) { return asText(c.AllowResolutionChanges()); }, "true", IVariant(false),
         "false"},
        {"Graphics", "StretchContentToWindow",
         [](const Config& c) { return asText(c.StretchContentToWindow()); }, stretchDefault,
         IVariant(OS::IsServerOS()), asText(OS::IsServerOS())},
        {"Graphics", "MaxFrameRate", [](const Config& c) { return std::to_string(c.MaxFrameRate()); }, "30",
         IVariant("60"), "60"},
        {"Graphics", "MaxDesktopWidth",
         [](const Config& c) {
             // Reports both dimensions although only the width is configured: 1920 gives
             // "1920x768", so the height must keep its own default.
             Dimensions<int> size;
             c.GetMaxDesktopSize(size);
             return std::to_string(size.width) + "x" + std::to_string(size.height);
         },
         "1024x768", IVariant(1920), "1920x768"},
        {"Graphics", "MaxDesktopHeight",
         [](const Config& c) {
             // The mirror case: a height of 1080 gives "1024x1080" and leaves the default width in
             // place.
             Dimensions<int> size;
             c.GetMaxDesktopSize(size);
             return std::to_string(size.width) + "x" + std::to_string(size.height);
         },
         "1024x768", IVariant(1080), "1024x1080"},
        {"Automation", "RecordPackage", [](const Config& c) { return std::string(c.RecordPackage()); },
         "java.orrindal.recorded", IVariant("java.x"), "java.x"},
        {"Automation", "RecordAlways", [](const Config& c) { return asText(c.RecordAlways()); }, "false",
         IVariant(true), "true"},
        {"Automation", "RecordFileType", [](const Config& c) { return std::string(c.RecordFileType()); },
         "false", IVariant("csv"), "csv"},
        {"Debug", "CopySceneNameToClipboard",
         [](const Config& c) { return asText(c.CopySceneNameToClipboard()); }, "false", IVariant(true),
         "true"},
    };
    for (const KeyCase& entry : cases) {
        SCOPED_TRACE(std::string(entry.section) + "/" + entry.key);
        // A fresh chain per row keeps rows independent. With a shared one, the AllowAutomation row
        // would leave true behind and the AllowRecordMacro row, which falls back to it, would no
        // longer find its default "false".
        ConfigDataChain chain;
        // The same Config object is read before and after the change, so a value set after
        // construction must show up without building a new one. The null stands for no
        // command-line options.
        Config config(&chain.m_chain, "/data", nullptr);
        EXPECT_EQ(entry.read(config), entry.defaultValue);
        chain.set(entry.section, entry.key, entry.configured);
        EXPECT_EQ(entry.read(config), entry.configuredValue);
    }
}

TEST(AppFrameworkConfigurationData, Fallbacks) {
    ConfigDataChain chain;
    Config config(&chain.m_chain, "/data", nullptr);
    chain.set("AppConfig", "RenderEngine", IVariant("Soft"));
    chain.set("Graphics", "RenderEngine", IVariant("GL"));
    EXPECT_EQ(std::string(config.RenderEngine()), "GL"); // both set: Graphics wins

    chain.set("AppConfig", "AllowAutomation", IVariant(true));
    // Automation was just switched on and the macro key is not set, so the result is true. Once
    // the macro key holds false, that explicit value wins even though automation stays on.
    EXPECT_TRUE(config.AllowRecordMacro()); // follows AllowAutomation while absent
    chain.set("AppConfig", "AllowRecordMacro", IVariant(false));
    EXPECT_FALSE(config.AllowRecordMacro());

    // As in getopt, a colon marks a letter that takes a value, so "-r" consumes the scene name
    // after it, while "l" stands alone.
    GetOpt options("i:s:u:p:r:d:a:l", false);
    const char* argv[] = {"prog", "-r", "Main.FromCommandLine"};
    ASSERT_TRUE(options.parse(3, argv));
    Config withOptions(&chain.m_chain, "/data", &options);
    // The scene is configured after withOptions was built and the chain holds it, yet the
    // command-line value must still be returned.
    chain.set("AppConfig", "LoginScene", IVariant("Main.Configured"));
    EXPECT_EQ(std::string(withOptions.LoginScene()), "Main.FromCommandLine");
}

// Lets a Python script write the file. The entries are passed on as flat arguments after the path;
// callers give them in threes of section, key and value, such as "plain", "k", "v".
void writeIniWithConfigparser(const std::string& path, const std::vector<std::string>& entries) {
    std::vector<std::string> args{"/usr/bin/python3", testsupport::dataPath("Utils/write_ini.py"), path};
    args.insert(args.end(), entries.begin(), entries.end());
    testsupport::runProgram(args);
}

TEST(AppFrameworkConfigurationData, EntryDefinitionFilesAppendOptionPairsInOrder) {
    testsupport::ScopedTempDir dir;
    const std::string first = dir / "first.SDF";
    const std::string second = dir / "second.sdf";
    const std::string noEntry = dir / "third.sdf";
    const std::string notSdf = dir / "fourth.ini";
    // Covers two rules at once: the upper-case extension still counts as "sdf", and of two
    // matching sections the expected one is "a_entry_def_a", although "zz_entry_def_b" is written
    // first.
    writeIniWithConfigparser(first,
                             {"zz_entry_def_b", "k", "v", "a_entry_def_a", "k", "v", "plain", "k", "v"});
    writeIniWithConfigparser(second, {"start_entry_def", "k", "v"});
    // An "sdf" file without a matching section adds no options. The next file has a matching
    // section but the wrong extension, so it is left out too.
    writeIniWithConfigparser(noEntry, {"plain", "k", "v"});
    writeIniWithConfigparser(notSdf, {"x_entry_def", "k", "v"});
    // This path is never written to disk. Passing it shows that an absent file is skipped and that
    // later arguments are still scanned.
    const std::string missing = dir / "missing.sdf";

    GetOpt options("i:s:u:p:r:d:a:l", false);
    const char* argv[] = {"prog",          first.c_str(),  noEntry.c_str(),
                          missing.c_str(), notSdf.c_str(), second.c_str()};
    ASSERT_TRUE(options.parse(6, argv));
    // Five plain arguments remain because the program name is not counted; all of them are file
    // paths.
    ASSERT_EQ(options.argc(), 5);
    ConfigDataChain chain;
    // Constructing the Config performs the scan and appends to the options object it was given; no
    // other call is needed before the options are inspected.
    Config config(&chain.m_chain, "/data", &options);

    std::vector<std::string> appended;
    for (unsigned i = 0; i < options.count(); ++i)
        appended.push_back(std::string(1, options.option(i)) + "=" +
                           std::string(options.value(static_cast<unsigned long>(i))));
    // Each accepted file yields an "i" with its path followed by an "s" with its section. The
    // pairs keep argument order, so first.SDF comes before second.sdf despite the three skipped
    // files between them.
    EXPECT_EQ(appended, (std::vector<std::string>{"i=" + first, "s=a_entry_def_a", "i=" + second,
                                                  "s=start_entry_def"}));
}

// Collects configuration messages as text. The handler holds a pointer to this object and is
// declared after m_seen, so it is destroyed first and the list outlives it.
class DomainMessageRecorder {
public:
    DomainMessageRecorder() { m_handler.RegisterFor(Config::GetMsgClass()); }
    // Writes the message name and, if the argument is a dictionary, the old and new values. A
    // first change from an empty domain reads "DefaultDomainChanged ->school.example". Without a
    // dictionary only the name is stored.
    void onMessage(const CountedPointer<IThreadMessage>& message) {
        CountedPointer<VDictionary> change = message->argument().toVDictionary();
        std::string text = *message->messageName();
        if (change)
            text += " " + std::string((*change)["Old"].toString()) + "->" +
                    std::string((*change)["New"].toString());
        m_seen.push_back(text);
    }
    std::vector<std::string> m_seen;

private:
    IThreadMessageHandler<DomainMessageRecorder> m_handler{&DomainMessageRecorder::onMessage, this};
};

TEST(AppFrameworkConfigurationData, SetDefaultDomainWritesAndAnnouncesOnlyChanges) {
    // Delivers whatever earlier tests left in the queue before the recorder registers, so that it
    // records only messages from this test.
    IThreadMessage::ProcessQueue();
    DomainMessageRecorder recorder;
    ConfigDataChain chain;
    Config config(&chain.m_chain, "/data", nullptr);

    config.SetDefaultDomain("school.example");
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(std::string(config.findValue("UserConfig", "DefaultDomain", IVariant("")).toString()),
              "school.example");
    // Reads the file itself as well as the Config, proving that the domain was written to the
    // user's file and is not just visible through the chain.
    EXPECT_EQ(
        std::string(chain.m_user->findValue("UserConfig", "DefaultDomain", IVariant(""), false).toString()),
        "school.example");

    // Setting the current domain again must stay silent: three calls in this test lead to two
    // recorded messages.
    config.SetDefaultDomain("school.example");
    config.SetDefaultDomain("other.example");
    IThreadMessage::ProcessQueue();
    EXPECT_EQ(recorder.m_seen,
              (std::vector<std::string>{"DefaultDomainChanged ->school.example",
                                        "DefaultDomainChanged school.example->other.example"}));
    EXPECT_EQ(std::string(*Config::GetMsgCommandConfigChanged()), "ConfigChanged");
}

} // namespace appframeworkconfigurationdatatest
