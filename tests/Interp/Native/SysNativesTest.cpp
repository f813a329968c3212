// The natives of com.orrindal.Sys: the registration against the javac-compiled declaration, a compiled script
// calling them through the interpreter, the generator against a Python transcription, identifiers against
// Python's uuid, processor facts against /proc, addresses handed to a BROWSER script, the script stopping at
// "exit", and scene loads with and without an end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Runtime/RuntimeFakes.h"
#include "AppFramework/Framework/Runtime/SystemOverlayScene.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/SystemNatives.h"
#include "Net/Transport/NetApp.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RecordingShell.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/ScopedValue.h"
#include "Utils/Log/ILogMgr.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

namespace sysnativestest {

const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

class SysNatives : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* cls : {"com.orrindal.Sys", "com.orrindal.Scene", "com.orrindal.Point2d",
                                "com.orrindal.Dimensions", "sample.SysScript"})
            m_store.addClass(cls);
    }
    void TearDown() override {
        if (m_runtime != nullptr) {
            m_runtime->PurgeAllScenes();
            FileBase::RemoveAllFileBases();
            m_runtime.reset();
        }
    }
    // A runtime that lives until the test's tear-down has taken its scenes out.
    runtimefakes::TestRuntime& makeRuntime() {
        m_runtime = std::make_unique<runtimefakes::TestRuntime>();
        return *m_runtime;
    }
    // Starts the machine and loads the script (the loader's notes on native methods are written here, before
    // a test captures records).
    void start(IRuntime* runtime = nullptr) {
        ASSERT_TRUE(m_machine.InitInterpreter(runtime));
        m_machine.m_loader.InitStringClass();
        ASSERT_EQ(run("version").toInt32(), 589892);
    }
    IVariant run(const char* method, const std::vector<IVariant>& args = {}) {
        return m_machine.InvokeStaticMethod(nm("sample.SysScript"), nm(method), args, true);
    }
    NativeInterface& bridge() { return *m_machine.m_native; }

    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
    std::unique_ptr<runtimefakes::TestRuntime> m_runtime;
};

// The class's 73 methods in their order, each with its declaration's slots.
TEST_F(SysNatives, RegistrationEqualsTheDeclaration) {
    start();
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> expected;
    for (const interptest::DeclaredNative& declared : interptest::declaredNatives({"com.orrindal.Sys"})) {
        const NativeInterface::NativeEntry* entry = bridge().findEntry(nm(declared.cls), nm(declared.method));
        ASSERT_NE(entry, nullptr) << declared.method;
        EXPECT_EQ(entry->argSlots, declared.argSlots) << declared.method;
        EXPECT_EQ(entry->resultSlots, declared.resultSlots) << declared.method;
        expected.emplace_back(nm(declared.cls), nm(declared.method));
    }
    EXPECT_EQ(expected.size(), 73u);
    bridge().m_registrationOrder.clear();
    bridge().initClassDefsMainSys();
    ASSERT_GE(bridge().m_registrationOrder.size(), expected.size());
    bridge().m_registrationOrder.resize(expected.size());
    EXPECT_EQ(bridge().m_registrationOrder, expected);
}

// The generator through the script against a transcription of its rule: after seeding with 0 three full-range
// draws, then the range edges (equal bounds, an empty range that leaves the seed alone, an inverted pair
// taken as a huge unsigned range, the widest range).
TEST_F(SysNatives, RandomFollowsTheTranscription) {
    start();
    const std::vector<std::pair<int32_t, int32_t>> calls = {
        {0, 32767}, {0, 32767}, {0, 32767}, {5, 5}, {5, 4}, {0, 32767}, {10, 0}, {-3, 3},
        {INT32_MIN, INT32_MAX}, {100, 199}, {7, 6}, {0, 32767}};
    std::ostringstream script;
    script << "seed = 0\nfor low, high in [";
    for (const auto& [low, high] : calls)
        script << "(" << low << "," << high << "),";
    script << "]:\n"
              "    rng = (high - low + 1) & 0xFFFFFFFF\n"
              "    if rng == 0:\n"
              "        print(low)\n"
              "        continue\n"
              "    seed = (seed * 214013 + 2531011) & 0xFFFFFFFF\n"
              "    r = (low + ((seed >> 16) & 0x7FFF) % rng) & 0xFFFFFFFF\n"
              "    print(r - (1 << 32) if r >= (1 << 31) else r)\n";
    std::istringstream expected(testsupport::runProgram({"/usr/bin/python3", "-c", script.str()}));
    run("seed", {IVariant(0)});
    std::vector<int32_t> got, want;
    for (const auto& [low, high] : calls) {
        got.push_back(run("draw", {IVariant(low), IVariant(high)}).toInt32());
        std::string line;
        std::getline(expected, line);
        want.push_back(std::stoi(line));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 3), (std::vector<int32_t>{38, 7719, 21238}));
    EXPECT_EQ(got[3], 5);
    EXPECT_EQ(got[4], 5);
    EXPECT_GE(got[6], 10);
    EXPECT_LE(got[6], 10 + 32767);
}

// Answers that need no runtime, each with the records it writes.
TEST_F(SysNatives, FactsDirectoriesAndChannels) {
    testsupport::ScopedTempDir cache;
    OS_SetSystemAppCacheDir(cache.path().c_str());
    start();
    const int saved = Logger.GetEntry(29)->level;
    Logger.SetLevel(29, 4);
    struct Case {
        const char* method;
        std::vector<IVariant> args;
        IVariant expected;
        const char* record; // a record the call writes, or null
    };
    const std::vector<Case> cases = {
        {"version", {}, IVariant(589892), nullptr},
        {"debugLevel", {IVariant(29)}, IVariant(4), nullptr},
        {"debugLevel", {IVariant(30)}, IVariant(-1), nullptr},
        {"debugLevel", {IVariant(-1)}, IVariant(-1), nullptr},
        {"setDebugLevel", {IVariant(6), IVariant(30)}, IVariant(-1), nullptr},
        {"setDebugLevel", {IVariant(6), IVariant(-1)}, IVariant(-1), nullptr},
        {"setDebugLevel", {IVariant(5), IVariant(29)}, IVariant(4), nullptr},
        {"debugLevel", {IVariant(29)}, IVariant(5), nullptr},
        {"directory", {IVariant(0)}, IVariant(""), "Invalid directory type specified"},
        {"directory", {IVariant(1)}, IVariant((cache.path() + "/cache/orf_upload").c_str()), nullptr},
        {"directory", {IVariant(2)}, IVariant(""), "Invalid directory type specified"},
        {"platform", {}, IVariant(4254), nullptr},
        {"runtimeVersion", {}, IVariant("2.0.28085.1600099240"), nullptr},
        {"server", {}, IVariant("ns.orrindal.local"), nullptr},
        // Mouse and keyboard only; no lock-task mode, downloads, review (no Supervisor) or fetch.
        {"facts", {}, IVariant(6), nullptr},
        {"clipboard", {}, IVariant(""), nullptr},
        {"setClipboard", {IVariant("x")}, IVariant(0), nullptr},
    };
    for (const Case& c : cases) {
        CapturedLog log;
        const IVariant got = run(c.method, c.args);
        EXPECT_EQ(got.toString(), c.expected.toString()) << c.method;
        if (c.record != nullptr) {
            const std::vector<std::string> lines = log.linesWith(c.record);
            ASSERT_EQ(lines.size(), 1u) << c.method;
            EXPECT_NE(lines[0].find("RT: From (NativeInterface::getDirectory)"), std::string::npos) << lines[0];
        }
    }
    Logger.SetLevel(29, saved);
    for (int i = 0; i < 200; ++i) {
        const int32_t a = run("availability").toInt32();
        EXPECT_TRUE(a / 1000 >= 0 && a / 1000 <= 3 && a % 1000 <= 99) << a;
    }
    OS_SetSystemAppCacheDir("");
}

// "println" writes the text as it is, once; a null String writes nothing.
TEST_F(SysNatives, PrintlnRecords) {
    start();
    CapturedLog log(LOG_FMT_CATEGORY);
    run("println", {IVariant("hello there")});
    run("println", {IVariant("")});
    run("printNull");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Interp: hello there", "Interp: "}));
}

// Identifiers parse as version 4 UUIDs in Python and are written in lower case; no two are equal.
TEST_F(SysNatives, GuidsParseInPython) {
    start();
    std::vector<std::string> ids;
    std::vector<std::string> args = {"/usr/bin/python3", "-c",
                                     "import sys, uuid\n"
                                     "for t in sys.argv[1:]:\n"
                                     "    u = uuid.UUID(t)\n"
                                     "    print(u.version, str(u) == t)\n"};
    for (int i = 0; i < 8; ++i) {
        ids.push_back(run("guid").toString().c_str());
        args.push_back(ids.back());
    }
    std::istringstream lines(testsupport::runProgram(args));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line, "4 True") << ids[size_t(count)];
        ++count;
    }
    EXPECT_EQ(count, 8);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// The processor's machine text is uname's; the speed that of cpufreq or /proc/cpuinfo (0 without either).
TEST_F(SysNatives, ProcessorFacts) {
    start();
    const std::string reference = testsupport::runProgram(
        {"/usr/bin/python3", "-c",
         "import os, re\n"
         "mhz = 0\n"
         "try:\n"
         "    mhz = int(open('/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq').read()) // 1000\n"
         "except Exception:\n"
         "    m = re.search(r'^cpu MHz\\s*:\\s*([0-9.]+)', open('/proc/cpuinfo').read(), re.M)\n"
         "    mhz = int(float(m.group(1))) if m else 0\n"
         "print(os.uname().machine + '@' + str(mhz), end='')\n"});
    EXPECT_EQ(std::string(run("cpuType").toString().c_str()) + "@" + std::to_string(run("cpuSpeed").toInt32()),
              reference);
}

// Web addresses reach the desktop's handler (here a BROWSER script that records them); other schemes are
// refused with a warning and never reach it.
TEST_F(SysNatives, UrlOpensOnlyWebAddresses) {
    testsupport::ScopedTempDir dir;
    const std::string record = dir.path() + "/opened.txt";
    const std::string browser = dir.path() + "/browser.sh";
    {
        std::ofstream script(browser);
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
    }
    testsupport::runProgram({"chmod", "+x", browser});
    testsupport::ScopedEnv env("BROWSER", browser);
    testsupport::ScopedEnv display("DISPLAY", std::nullopt);
    testsupport::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    start();
    CapturedLog log;
    run("url", {IVariant("file:///etc/passwd")});
    run("url", {IVariant("javascript:alert(1)")});
    run("url", {IVariant("http://127.0.0.1/lesson?id=7")});
    EXPECT_EQ(log.linesWith("Refused to open").size(), 2u);
    EXPECT_EQ(testsupport::readFile(record), "http://127.0.0.1/lesson?id=7\n");
}

// The script stops at "exit": what follows never runs, the application is asked to close once, and the
// machine stays stopped until it is started again.
TEST_F(SysNatives, ExitStopsTheScript) {
    testsupport::RecordingShell shell;
    start();
    CapturedLog log(LOG_FMT_CATEGORY);
    EXPECT_TRUE(run("exitThen").isNull());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Interp: before exit"}));
    EXPECT_EQ(shell.exits, 1);
    EXPECT_TRUE(m_machine.IsStopped());
    start();
    EXPECT_EQ(run("version").toInt32(), 589892);
}

// Scene loads: a running scene's listener hears of it before "downloadScene" returns; "setScene" of a scene
// that does not load returns after the limit with a record, its listener still hearing of a later end; a name
// that finds no scene does nothing but log.
TEST_F(SysNatives, SceneLoadsAndLimits) {
    runtimefakes::TestRuntime& runtime = makeRuntime();
    IScene* desk = runtimefakes::makeLoadedScene(runtime, "Desk");
    runtime.SubmitDesktopScene(desk, true);
    IScene* lesson = runtimefakes::makeLoadedScene(runtime, "Lesson");
    ASSERT_TRUE(runtime.SubmitScene(lesson, true));
    start(&runtime);
    EXPECT_EQ(run("downloadScene", {IVariant("Lab.Lesson")}).toInt32(), 1);

    testsupport::ScopedValue limit(systemnatives::sm_sceneLoadWaitMs, int32_t(300));
    CapturedLog log;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(run("setScene", {IVariant("Lab.Missing")}).toInt32(), 100);
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_EQ(log.linesWith("did not load within 300 ms").size(), 1u);
    // The listener stays queued: when the load ends after all, it hears of it.
    auto heard = [&] {
        size_t count = 0;
        for (const std::string& line : log.lines())
            count += line.rfind("Interp", 0) == 0 && line.size() >= 8 && line.substr(line.size() - 8) == ": loaded";
        return count;
    };
    EXPECT_EQ(heard(), 0u);
    m_machine.NotifyObject(nm("Missing"), 0);
    EXPECT_EQ(heard(), 1u);

    for (const char* method : {"setScene", "downloadScene"})
        EXPECT_EQ(run(method, {IVariant("")}).toInt32() % 100, 0) << method;
    run("sendCommand", {IVariant(""), IVariant("go")});
    EXPECT_EQ(log.linesWith("No scene named ''").size(), 3u);
}

// The natives that hand nodes and flags to the runtime and back, on a runtime with its system overlay: the
// waiting graphic installed and shown through its handle, pauses balanced by resumes, the two simulated
// events queued as not coming from the hardware, the pointer and desktop as value objects, a system dialog's
// handle, and the call stack as one record.
TEST_F(SysNatives, OverlaysPausesAndSimulatedInput) {
    runtimefakes::TestRuntime& runtime = makeRuntime();
    ASSERT_NE(runtime.createSystemOverlay(), nullptr);
    IScene* desk = runtimefakes::makeLoadedScene(runtime, "Desk");
    runtime.SubmitDesktopScene(desk, true);
    runtime.SetDesktopSize(800, 600, false);
    start(&runtime);
    MGroup spinner("Spinner");
    const int32_t node = bridge().m_resources.getHandle(&spinner, ScriptHandles::kNode);
    runtime.GetEventQueue().FlushEvents();
    CapturedLog log;
    // Shown, then hidden, and the reference clock; no actors. The overlay installs a copy of the node.
    EXPECT_EQ(run("overlays", {IVariant(node)}).toInt32(), 1101);
    ASSERT_NE(runtime.GetWaitingGraphic(), nullptr);
    EXPECT_EQ(*runtime.GetWaitingGraphic()->GetName(), "Spinner");
    EXPECT_EQ(runtime.GetPauseCount(), 0);
    ASSERT_EQ(runtime.GetEventQueue().GetNumber(), 2);
    const std::unique_ptr<IEvent> move(runtime.GetEventQueue().Remove());
    const std::unique_ptr<IEvent> key(runtime.GetEventQueue().Remove());
    EXPECT_EQ(move->m_subtype, IEvent::kSubtypeMouse);
    EXPECT_EQ(move->m_x, 5);
    EXPECT_EQ(move->m_y, 6);
    EXPECT_EQ(key->m_subtype, IEvent::kSubtypeKeyboard);
    EXPECT_EQ(key->m_key, 65);
    EXPECT_FALSE(move->m_hardwareEvent);
    EXPECT_FALSE(key->m_hardwareEvent);
    EXPECT_EQ(log.linesWith("NI_pause").size(), 2u);
    EXPECT_EQ(log.linesWith("NI_resume").size(), 2u);
    EXPECT_EQ(log.linesWith("Not a font file to install").size(), 1u);
    const std::vector<std::string> stack = log.linesWith("DumpStack:");
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_NE(stack[0].find("Interp: From (com.orrindal.Sys::dumpStack): DumpStack:\n    com.orrindal.Sys.dumpStack (V)V 0\n"
                            "    sample.SysScript.overlays (I)I "),
              std::string::npos)
        << stack[0];
    EXPECT_FLOAT_EQ(run("desktop").toFloat32(), 800.0f * 10000 + 600.0f);
    EXPECT_FLOAT_EQ(run("mouse").toFloat32(), 0.0f);
    // The desktop scene has no script object: both answers are null.
    EXPECT_EQ(run("scenes").toInt32(), 10);
    MGroup question("Question");
    const int32_t dialog = bridge().m_resources.getHandle(&question, ScriptHandles::kNode);
    const int32_t shown = run("dialog", {IVariant(dialog)}).toInt32();
    // The handle of the overlay's copy of the dialog, which "_destroySystemDialog" then destroyed.
    EXPECT_NE(shown, 0);
    EXPECT_NE(shown, dialog);
    void* gone = nullptr;
    EXPECT_EQ(bridge().m_resources.lookup(shown, ScriptHandles::kNode, gone),
              NativeInterface::NativeResource::Lookup::kDead);
    // A handle that names nothing reaches the runtime as null: no waiting graphic is left to show.
    EXPECT_EQ(run("overlays", {IVariant(987654)}).toInt32(), 1100);
    EXPECT_EQ(runtime.GetWaitingGraphic(), nullptr);
}

} // namespace sysnativestest
