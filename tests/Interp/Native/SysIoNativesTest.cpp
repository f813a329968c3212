// The keyboard, message box, print, file, directory and connector natives: the registration against the
// javac-compiled declarations, a compiled script calling every one through the interpreter, directory
// searches against find(1) (which matches with fnmatch), the searches' descriptors under a low open-file
// limit, the folders scripts may reach, booklets against pdfinfo and pdftoppm, and the connection list as one
// table.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AppFramework/Framework/Runtime/IRuntime.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/IPinConnectionsNode.h"
#include "AppFramework/Framework/SceneGraph/ISceneGraphFactory.h"
#include "AppFramework/Framework/SceneGraph/PinTestNodes.h"
#include "AppFramework/PrintSupport/IPrintManager.h"
#include "Interp/Classes/JClass.h"
#include "Interp/InterpTestSupport.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/ScriptDirSearches.h"
#include "Net/Transport/NetApp.h"
#include "Supervisor/Api/SupervisorCalls.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RecordingShell.h"
#include "Utils/System/OS.h"
#include "Utils/Text/UniqueString.h"

namespace sysionativestest {

namespace fs = std::filesystem;

const QXString<char>* nm(const std::string& text) {
    return UniqueString::Get(text.c_str());
}

size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The data and cache directories point at a fresh folder while it lives.
class ScopedAppDirs {
public:
    ScopedAppDirs() {
        OS_SetSystemAppDataDir(m_dir.path());
        OS_SetSystemAppCacheDir(m_dir.path() + "/cache");
        fs::create_directory(m_dir.path() + "/cache");
    }
    ~ScopedAppDirs() {
        OS_SetSystemAppDataDir("");
        OS_SetSystemAppCacheDir("");
    }
    const std::string& path() const { return m_dir.path(); }

private:
    testsupport::ScopedTempDir m_dir;
};

// The soft open-file limit lowered while it lives.
class ScopedOpenFileLimit {
public:
    explicit ScopedOpenFileLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min<rlim_t>(limit, m_saved.rlim_max);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

const char* const kClasses[] = {"Keyboard", "MessageBox", "Print", "IFile", "IDir", "Connector"};

class SysIoNatives : public ::testing::Test {
protected:
    void SetUp() override {
        NetApp::sm_usePackFiles = true;
        m_store.addRuntimeClasses();
        for (const char* cls : kClasses)
            m_store.addClass(std::string("com.orrindal.") + cls);
        for (const char* cls : {"com.orrindal.Rect", "com.orrindal.Connection", "sample.SysIoScript"})
            m_store.addClass(cls);
        ASSERT_TRUE(m_machine.InitInterpreter(nullptr));
        m_machine.m_loader.InitStringClass();
        bridge().initClassDefsMainSysIo();
        for (const char* cls : {"com.orrindal.Rect", "com.orrindal.Connection", "com.orrindal.IDir"}) {
            JClass* loaded = m_machine.m_loader.LoadClassFile(nm(cls), ClsVerList());
            ASSERT_NE(loaded, nullptr) << cls;
            m_machine.m_loader.LoadDependentClasses(loaded, ClsVerList());
        }
        for (const char* name : {"a1.txt", "b2.txt", "ab.txt", "c1.txt", "a.png", "b.png", ".hidden.png", "*",
                                 "a?.txt", "readme"})
            std::ofstream(m_dirs.path() + "/files/" + name).put('x');
        fs::create_directory(m_dirs.path() + "/files/sub.png");
    }
    void TearDown() override { bridge().m_runtime = nullptr; }
    NativeInterface& bridge() { return *m_machine.m_native; }

    // Calls com.orrindal.<cls>.<method> as the interpreter does, with the registered slots.
    std::vector<uint32_t> call(const std::string& cls, const char* method,
                               const std::vector<uint32_t>& args) {
        const NativeInterface::NativeEntry* entry = bridge().findEntry(nm("com.orrindal." + cls), nm(method));
        EXPECT_NE(entry, nullptr) << cls << "." << method;
        if (entry == nullptr)
            return {};
        EXPECT_EQ(entry->argSlots, args.size()) << cls << "." << method;
        m_machine.GrowStack(kBase, args.size() + 2, 0);
        for (size_t i = 0; i < args.size(); ++i)
            m_machine.m_stack[kBase + i] = args[i];
        const uint32_t after =
            bridge().CallNative(kBase, nm("com.orrindal." + cls), nm(method), m_machine.m_handles,
                                entry->resultSlots, nullptr, entry->argSlots);
        EXPECT_EQ(after, kBase + entry->resultSlots) << cls << "." << method;
        return std::vector<uint32_t>(m_machine.m_stack.get() + kBase,
                                     m_machine.m_stack.get() + kBase + entry->resultSlots);
    }
    uint32_t one(const std::string& cls, const char* method, const std::vector<uint32_t>& args) {
        const std::vector<uint32_t> out = call(cls, method, args);
        return out.empty() ? 0xDEADBEEF : out[0];
    }
    uint32_t str(const std::string& text) { return uint32_t(m_machine.NewString(QXString<char>(text))); }
    std::string text(uint32_t reference) { return m_machine.stringText(reference).c_str(); }
    IVariant run(const char* method, const std::vector<IVariant>& args) {
        return m_machine.InvokeStaticMethod(nm("sample.SysIoScript"), nm(method), args, true);
    }
    uint32_t newDir() { return uint32_t(m_machine.myNewObj(nm("com.orrindal.IDir"), false, 0)); }
    int32_t handleOf(uint32_t dir) {
        return int32_t(bridge().getField(m_machine.m_handles[dir], nm("m_handle")));
    }
    // Every name a search of `searchPath` finds, through the natives, sorted.
    std::vector<std::string> search(const std::string& searchPath) {
        const uint32_t dir = newDir();
        std::vector<std::string> names;
        for (uint32_t n = one("IDir", "findFirst", {dir, str(searchPath), 0}); n != 0;
             n = one("IDir", "findNext", {dir, 0}))
            names.push_back(text(n));
        one("IDir", "findClose", {dir});
        std::sort(names.begin(), names.end());
        return names;
    }
    uint32_t h(const ISceneGNode* node) {
        return uint32_t(bridge().m_resources.getHandle(node, ScriptHandles::kNode));
    }

    static constexpr uint32_t kBase = 40;
    ScopedAppDirs m_dirs;
    bool m_made = fs::create_directory(m_dirs.path() + "/files");
    interptest::ScopedClassStore m_store;
    Interpreter m_machine;
};

// Every class in its order, every method with its declaration's slots (the receiver counted), as javap lists
// them.
TEST_F(SysIoNatives, RegistrationEqualsTheDeclarations) {
    std::vector<std::string> classes;
    for (const char* cls : kClasses)
        classes.push_back(std::string("com.orrindal.") + cls);
    std::vector<std::pair<const QXString<char>*, const QXString<char>*>> expected;
    for (const interptest::DeclaredNative& d : interptest::declaredNatives(classes, true)) {
        const NativeInterface::NativeEntry* entry = bridge().findEntry(nm(d.cls), nm(d.method));
        ASSERT_NE(entry, nullptr) << d.cls << "." << d.method;
        EXPECT_EQ(entry->argSlots, d.argSlots) << d.cls << "." << d.method;
        EXPECT_EQ(entry->resultSlots, d.resultSlots) << d.cls << "." << d.method;
        expected.emplace_back(nm(d.cls), nm(d.method));
    }
    EXPECT_EQ(expected.size(), 30u);
    bridge().m_registrationOrder.clear();
    bridge().initClassDefsMainSysIo();
    EXPECT_EQ(bridge().m_registrationOrder, expected);
}

// The compiled script calls every native through the interpreter; the results show the stack stayed balanced.
TEST_F(SysIoNatives, ScriptCallsEveryNative) {
    // The desktop keyboard answers false and 0 everywhere, layout 1, with or without a runtime.
    EXPECT_EQ(run("keyboard", {IVariant(7)}).toInt32(), 7010);
    IRuntime runtime;
    bridge().m_runtime = &runtime;
    EXPECT_EQ(run("keyboard", {IVariant(8)}).toInt32(), 8010);

    testsupport::RecordingShell shell;
    EXPECT_EQ(run("box", {IVariant("Text"), IVariant("Title"), IVariant(3)}).toInt32(), 1);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0], "Title|Text|3");

    const std::string files = m_dirs.path() + "/files";
    EXPECT_TRUE(run("exists", {IVariant(QXString<char>(files + "/a1.txt"))}).toBool());
    EXPECT_FALSE(run("exists", {IVariant(QXString<char>(files + "/zz.txt"))}).toBool());
    EXPECT_EQ(run("pathOf", {IVariant("a/b/c.txt")}).toString(), "a/b");
    EXPECT_EQ(run("baseOf", {IVariant("a/b/c.txt")}).toString(), "c.txt");
    EXPECT_EQ(run("count", {IVariant(QXString<char>(files + "/*.png"))}).toInt32(), 4);
    EXPECT_EQ(run("nameAt", {IVariant(QXString<char>(files + "/readm?")), IVariant(0)}).toString(), "readme");
    EXPECT_EQ(run("closing", {IVariant(QXString<char>(files + "/*"))}).toInt32(), 3);

    // The runtime's print manager is the null one here: nothing is confirmed or printed.
    EXPECT_EQ(run("print", {IVariant(0), IVariant(1), IVariant(4)}).toInt32(), 40);

    pintestnodes::ValueNode a("A");
    IPinConnectionsNode links("Links");
    const int32_t node = int32_t(h(&links));
    EXPECT_EQ(run("addByNames",
                  {IVariant(node), IVariant("../A"), IVariant("Turn"), IVariant("../B"), IVariant("Turn")})
                  .toInt32(),
              1);
    EXPECT_EQ(run("roundTrip", {IVariant(node), IVariant(0)}).toInt32(), 1);
    EXPECT_EQ(run("remove", {IVariant(node), IVariant(5)}).toInt32(), 1);
    EXPECT_EQ(run("remove", {IVariant(node), IVariant(0)}).toInt32(), 0);
    EXPECT_EQ(run("addByNames",
                  {IVariant(node), IVariant("../A"), IVariant("Turn"), IVariant("../C"), IVariant("Turn")})
                  .toInt32(),
              1);
    EXPECT_EQ(run("removeAll", {IVariant(node)}).toInt32(), 0);
    // Without an engine there is nothing to review.
    EXPECT_FALSE(supapi::SupervisorCalls::instance()->reviewActivity("Unit.Lesson", "", true));
}

// Names found for each pattern equal those find(1) lists (its -name test matches with fnmatch): "." and ".."
// never appear, a leading dot is not special, brackets and a backslash escape work.
TEST_F(SysIoNatives, SearchesMatchFind) {
    const std::string files = m_dirs.path() + "/files";
    for (const char* pattern : {"*", "*.png", "[ab]?.txt", "\\*", "a\\?.txt", "?", "nothing*"}) {
        std::istringstream listed(
            testsupport::runProgram({"find", files, "-mindepth", "1", "-maxdepth", "1", "-name", pattern}));
        std::vector<std::string> expected;
        for (std::string line; std::getline(listed, line);)
            expected.push_back(line.substr(files.size() + 1));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(search(files + "/" + pattern), expected) << pattern;
    }
    EXPECT_EQ(search(files + "/*").size(), 11u);
}

// Paths outside the data, cache and resource folders read as missing, however they are spelt.
TEST_F(SysIoNatives, ScriptsReachOnlyTheApplicationsFolders) {
    const std::string files = m_dirs.path() + "/files";
    fs::create_directory_symlink("/etc", files + "/etc");
    const struct {
        const char* path;
        bool exists;
    } cases[] = {
        {"/etc/passwd", false},
        {"/etc", false},
        {"", false},
        {"a1.txt", false}, // relative to the working directory, which is elsewhere
    };
    for (const auto& c : cases)
        EXPECT_EQ(one("IFile", "exists", {str(c.path)}), c.exists ? 1u : 0u) << c.path;
    for (const std::string& outside : {files + "/../../", files + "/etc/passwd", files + "/etc"})
        EXPECT_EQ(one("IFile", "exists", {str(outside)}), 0u) << outside;
    EXPECT_EQ(one("IFile", "exists", {str(files + "/../files/a1.txt")}), 1u);
    EXPECT_EQ(one("IFile", "exists", {str(m_dirs.path() + "/cache")}), 1u);
    EXPECT_EQ(one("IFile", "exists", {0}), 0u) << "a null String reads as empty";
    // Searches of such folders find nothing; without a "/" the folder is empty and nothing is searched.
    for (const std::string& searchPath : {std::string("/etc/*"), files + "/etc/*", files + "/../../*",
                                          std::string("*"), files + "/missing/*"})
        EXPECT_TRUE(search(searchPath).empty()) << searchPath;
    EXPECT_EQ(search(files + "/sub.png/*").size(), 0u);
    EXPECT_EQ(search(m_dirs.path() + "/*").size(), 2u) << "the data folder itself";
}

TEST_F(SysIoNatives, PathParts) {
    const struct {
        const char* path;
        const char* directory;
        const char* base;
    } cases[] = {{"a/b/c.txt", "a/b", "c.txt"}, {"/c.txt", "/", "c.txt"}, {"c.txt", "", "c.txt"},
                 {"a/b/", "a/b", ""},           {"/", "/", ""},           {"", "", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(text(one("IFile", "getPath", {str(c.path)})), c.directory) << c.path;
        EXPECT_EQ(text(one("IFile", "getBasename", {str(c.path)})), c.base) << c.path;
    }
    EXPECT_EQ(text(one("IFile", "getPath", {0})), "");
}

// A search object lives from the first findFirst or findNext until findClose; findFirst closes the stream of
// the search before; DecRef that forgets the handle ends the search.
TEST_F(SysIoNatives, SearchObjectsAndTheirStreams) {
    const std::string searchPath = m_dirs.path() + "/files/*";
    ScriptDirSearches& searches = bridge().dirSearches();
    const uint32_t dir = newDir();
    EXPECT_EQ(one("IDir", "findNext", {dir, 0}), 0u);
    EXPECT_NE(handleOf(dir), 0) << "findNext made the search object";
    EXPECT_EQ(searches.size(), 1u);
    const size_t before = openDescriptors();
    ASSERT_NE(one("IDir", "findFirst", {dir, str(searchPath), 0}), 0u);
    ASSERT_NE(one("IDir", "findFirst", {dir, str(searchPath), 0}), 0u);
    EXPECT_EQ(openDescriptors(), before + 1) << "the first stream was closed";
    EXPECT_EQ(searches.openCount(), 1u);
    // A search that finds no folder leaves no stream behind.
    EXPECT_EQ(one("IDir", "findFirst", {dir, str(m_dirs.path() + "/missing/*"), 0}), 0u);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(one("IDir", "findNext", {dir, 0}), 0u);

    ASSERT_NE(one("IDir", "findFirst", {dir, str(searchPath), 0}), 0u);
    EXPECT_EQ(one("IDir", "findClose", {dir}), 1u);
    EXPECT_EQ(handleOf(dir), 0);
    EXPECT_EQ(searches.size(), 0u);
    EXPECT_EQ(one("IDir", "findClose", {dir}), 0u);
    EXPECT_EQ(openDescriptors(), before);

    // DecRef from a script: the count reaches zero, the search and its stream end.
    const uint32_t other = newDir();
    ASSERT_NE(one("IDir", "findFirst", {other, str(searchPath), 0}), 0u);
    const int32_t handle = handleOf(other);
    EXPECT_EQ(bridge().m_resources.refCount(handle), 1);
    m_machine.m_stack[kBase] = uint32_t(handle);
    bridge().CallNative(kBase, nm("com.orrindal.NativeResource"), nm("DecRef"), m_machine.m_handles, 0);
    EXPECT_EQ(searches.size(), 0u);
    EXPECT_EQ(openDescriptors(), before);
    // The stale handle in the field names nothing: the next call starts a new search.
    EXPECT_EQ(one("IDir", "findNext", {other, 0}), 0u);
    EXPECT_NE(handleOf(other), handle);

    // A field holding another object's handle is overwritten, never released.
    pintestnodes::ValueNode node("N");
    const int32_t nodeHandle = int32_t(h(&node));
    bridge().putField(m_machine.m_handles[other], nm("m_handle"), uint32_t(nodeHandle));
    EXPECT_EQ(one("IDir", "findClose", {other}), 0u);
    ASSERT_NE(one("IDir", "findFirst", {other, str(searchPath), 0}), 0u);
    EXPECT_EQ(bridge().m_resources.getPointer<ScriptHandles::kNode>(nodeHandle), &node);
}

// 1,000 searches a script never closes, under an open-file limit of 512: every one finds its first name, at
// most 64 streams stay open (the oldest are closed, logged), and the interpreter's end closes the rest.
TEST_F(SysIoNatives, UnclosedSearchesKeepTheDescriptorsBounded) {
    const std::string searchPath = m_dirs.path() + "/files/*";
    const size_t before = openDescriptors();
    ASSERT_LT(before + ScriptDirSearches::kMaxOpen, 512u);
    {
        ScopedOpenFileLimit limit(512);
        CapturedLog log;
        EXPECT_EQ(run("unclosed", {IVariant(QXString<char>(searchPath)), IVariant(1000)}).toInt32(), 1000);
        EXPECT_EQ(bridge().dirSearches().openCount(), ScriptDirSearches::kMaxOpen);
        EXPECT_EQ(openDescriptors(), before + ScriptDirSearches::kMaxOpen);
        EXPECT_EQ(log.linesWith("directory searches are open; the oldest was closed").size(), 1000u - 64u);
    }
    // A second machine's searches end with it.
    {
        Interpreter machine;
        ASSERT_TRUE(machine.InitInterpreter(nullptr));
        machine.m_loader.InitStringClass();
        machine.m_native->initClassDefsMainSysIo();
        EXPECT_EQ(machine
                      .InvokeStaticMethod(nm("sample.SysIoScript"), nm("unclosed"),
                                          {IVariant(QXString<char>(searchPath)), IVariant(10)}, true)
                      .toInt32(),
                  10);
        EXPECT_EQ(openDescriptors(), before + ScriptDirSearches::kMaxOpen + 10);
    }
    EXPECT_EQ(openDescriptors(), before + ScriptDirSearches::kMaxOpen);
}

// A booklet of a group in a scene, printed directly and through the dialog: the files poppler reads have as
// many pages as the group has mini pages over two; handles that name no group print nothing.
TEST_F(SysIoNatives, BookletsArePdfFilesOfTheGroupsPages) {
    IPrintManager::Install();
    IRuntime runtime;
    bridge().m_runtime = &runtime;
    ISceneGraphFactory factory;
    FileBase scene("Story");
    auto* group = new MGroup("Pages");
    scene.InsertChild(group, -1);
    for (int i = 0; i < 6; ++i)
        group->InsertChild(new MGroup(("p" + std::to_string(i)).c_str()), -1);
    const uint32_t g = h(group);
    EXPECT_EQ(one("Print", "printBook", {g, 1}), 1u);
    EXPECT_EQ(one("Print", "printBook", {g, 2}), 1u) << "the dialog confirms";
    EXPECT_EQ(one("Print", "doPageSetupDlg", {}), 1u);
    EXPECT_EQ(one("Print", "doPrinterSelectDlg", {}), 0u);
    auto* links = new IPinConnectionsNode("Links");
    scene.InsertChild(links, -1);
    for (uint32_t handle : {0u, 9999u, h(links)})
        EXPECT_EQ(one("Print", "printBook", {handle, 1}), 0u) << handle;

    std::vector<std::string> pdfs;
    for (const auto& entry : fs::directory_iterator(m_dirs.path() + "/Prints"))
        pdfs.push_back(entry.path().string());
    std::sort(pdfs.begin(), pdfs.end());
    ASSERT_EQ(pdfs.size(), 2u);
    EXPECT_EQ(fs::path(pdfs[0]).filename(), "Story-1.pdf");
    // Five mini pages (the first child is the cover) on sheets of two.
    for (const std::string& pdf : pdfs) {
        const std::string info = testsupport::runProgram({"pdfinfo", pdf});
        EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
        testsupport::ScopedTempDir out;
        testsupport::runProgram({"pdftoppm", "-r", "10", "-png", pdf, out.path() + "/page"});
        size_t rendered = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out.path()))
            ++rendered;
        EXPECT_EQ(rendered, 3u) << pdf;
    }
    bridge().m_runtime = nullptr;
    EXPECT_EQ(one("Print", "printBook", {g, 1}), 0u) << "no runtime, no print manager";
    // A manager that fails: logged, false.
    APrintManager::install(nullptr);
    IRuntime withoutPrinting;
    bridge().m_runtime = &withoutPrinting;
    CapturedLog log;
    EXPECT_EQ(one("Print", "printBook", {g, 1}), 0u);
    EXPECT_EQ(log.linesWith("Exception caught in while printing book.").size(), 1u);
}

// The connection list of a connections node, one row a step: what the step does, then the count of listed
// connections and of live ones. An inactive node lists, an active one connects at once; removals remake the
// live connections from the list; a connection read and added back (its format included) stays one.
TEST_F(SysIoNatives, ConnectorCases) {
    ISceneGraphFactory factory;
    FileBase root("Scene");
    pintestnodes::ValueNode* nodes[3] = {new pintestnodes::ValueNode("A"), new pintestnodes::ValueNode("B"),
                                         new pintestnodes::ValueNode("C")};
    for (auto* n : nodes) {
        root.InsertChild(n, -1);
        pintestnodes::addPin(*n, "Turn", &g_PropDef_Angle);
    }
    auto* links = new IPinConnectionsNode("Links");
    root.InsertChild(links, -1);
    const uint32_t node = h(links);
    const auto add = [&](const char* from, const char* to) {
        call("Connector", "_addConnection", {node, str(from), str("Turn"), str(to), str("Turn")});
    };
    const auto readBack = [&](const char* toNode) {
        const uint32_t c = one("Connector", "_getConnection", {node, 0});
        if (toNode != nullptr)
            bridge().putFieldString(int(c), nm("m_toNodeName"), toNode, m_machine.m_handles);
        call("Connector", "_addConnectionObj", {node, c});
    };
    const auto setFormat = [&](const char* format) {
        IPinConnectionLinkList list(links->GetInitialConnections());
        list[0]->m_formatSpecifier = format;
        links->SetInitialConnections(list, true);
    };
    const struct {
        const char* step;
        std::function<void()> run;
        uint32_t listed;
        size_t live;
    } steps[] = {
        {"add A to B, inactive", [&] { add("../A", "../B"); }, 1, 0},
        {"the same four names again", [&] { add("../A", "../B"); }, 1, 0},
        {"activate", [&] { links->onActiveTraversal(true); }, 1, 1},
        {"add B to C, active: connected, not listed", [&] { add("../B", "../C"); }, 1, 2},
        {"remove index -1",
         [&] {
             call("Connector", "_removeConnection", {node, uint32_t(-1)});
         },
         1, 1},
        {"add B to C again", [&] { add("../B", "../C"); }, 1, 2},
        {"remove one past the end",
         [&] {
             call("Connector", "_removeConnection", {node, 1});
         },
         1, 1},
        {"a format on the listed one", [&] { setFormat("%.1f"); }, 1, 1},
        {"read and added back", [&] { readBack(nullptr); }, 1, 1},
        {"read, changed and added", [&] { readBack("../C"); }, 2, 2},
        {"a null object",
         [&] {
             call("Connector", "_addConnectionObj", {node, 0});
         },
         2, 2},
        {"remove index 0",
         [&] {
             call("Connector", "_removeConnection", {node, 0});
         },
         1, 1},
        {"remove all", [&] { call("Connector", "_removeAllConnections", {node}); }, 0, 0},
    };
    for (const auto& s : steps) {
        s.run();
        EXPECT_EQ(one("Connector", "_getNumConnections", {node}), s.listed) << s.step;
        EXPECT_EQ(links->GetLiveConnections().size(), s.live) << s.step;
        if (std::string(s.step) == "read and added back") {
            EXPECT_EQ(links->GetInitialConnections()[0]->m_formatSpecifier, "%.1f");
        }
    }

    // A connection added by names reads back with the flags 24, scale 1, offset 0 and empty texts; an index
    // beyond the list gives a fresh object, not null.
    links->onActiveTraversal(false);
    add("../A", "../B");
    const uint32_t c = one("Connector", "_getConnection", {node, 0});
    EXPECT_EQ(bridge().getField(m_machine.m_handles[c], nm("m_connFlags")), 24u);
    EXPECT_EQ(bridge().getField(m_machine.m_handles[c], nm("m_scaleBy")), 0x3F800000u);
    EXPECT_EQ(bridge().getField(m_machine.m_handles[c], nm("m_offsetBy")), 0u);
    const auto textOf = [&](uint32_t object, const char* field) {
        return std::string(
            bridge().getFieldString(m_machine.m_handles[object], nm(field), m_machine.m_handles).c_str());
    };
    for (const char* field : {"m_expression", "m_formatSpecifier", "m_fromNodeCode", "m_toNodeCode"})
        EXPECT_EQ(textOf(c, field), "") << field;
    EXPECT_EQ(textOf(c, "m_toNodeName"), "../B");
    const uint32_t fresh = one("Connector", "_getConnection", {node, 1});
    EXPECT_NE(fresh, 0u);
    EXPECT_EQ(bridge().getField(m_machine.m_handles[fresh], nm("m_connFlags")), 0u);

    // Handles that name no connections node: nothing changes, the readers give 0 and a fresh Connection.
    for (uint32_t other : {0u, h(nodes[0]), 4242u}) {
        call("Connector", "_addConnection", {other, str("A"), str("Turn"), str("B"), str("Turn")});
        call("Connector", "_removeConnection", {other, 0});
        call("Connector", "_removeAllConnections", {other});
        call("Connector", "_addConnectionObj", {other, c});
        EXPECT_EQ(one("Connector", "_getNumConnections", {other}), 0u) << other;
        EXPECT_NE(one("Connector", "_getConnection", {other, 0}), 0u) << other;
    }
    EXPECT_EQ(one("Connector", "_getNumConnections", {node}), 1u);
}

} // namespace sysionativestest
