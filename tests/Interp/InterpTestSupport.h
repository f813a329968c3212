// Class files for the script machine's tests: the Java sources under tests/data/Interp/java and the program's
// own declarations of the host classes scripts bind to (src/KelvoryApp/Entry/scripts/com/orrindal, with the
// stand-ins of tests/data/Interp/bindings in place of the classes of the same name) compiled by javac
// (--release 8) once per test program and turned into ".qxcls" containers by the converter
// (tools/classconv.py); and a store of such files on the default search path for as long as a
// ScopedClassStore lives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interp/Machine/Interpreter.h"
#include "Interp/Native/NativeInterface.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Text/UniqueString.h"
#include "Res/ResTestSupport.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace interptest {

// The compiled fixtures: dotted class name -> container bytes, and the path of javac's class file.
struct CompiledClasses {
    std::map<std::string, std::string> containers;
    std::map<std::string, std::string> classFiles;
};

inline const CompiledClasses& compiledClasses() {
    static const CompiledClasses compiled = [] {
        CompiledClasses out;
        static testsupport::ScopedTempDir dir;
        // The machine's own fixtures, the tests' stand-ins and the program's host classes they do not
        // replace.
        const std::string list = testsupport::runProgram({"find", testsupport::dataPath("Interp/java"),
                                                          testsupport::dataPath("Interp/bindings"), "-name",
                                                          "*.java"});
        std::vector<std::string> args = {"javac",     "--release", "8",  "-nowarn",
                                         "-encoding", "UTF-8",     "-d", dir.path()};
        size_t start = 0;
        for (size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1)
            args.push_back(list.substr(start, end - start));
        const std::filesystem::path standIns = testsupport::dataPath("Interp/bindings/com/orrindal");
        for (const auto& entry : std::filesystem::directory_iterator(
                 testsupport::sourceDir() + "/src/KelvoryApp/Entry/scripts/com/orrindal"))
            if (entry.path().extension() == ".java" &&
                !std::filesystem::exists(standIns / entry.path().filename()))
                args.push_back(entry.path().string());
        testsupport::runProgram(args);
        const std::string classes = testsupport::runProgram({"find", dir.path(), "-name", "*.class"});
        start = 0;
        for (size_t end; (end = classes.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string path = classes.substr(start, end - start);
            std::string name = path.substr(dir.path().size() + 1);
            name = name.substr(0, name.size() - 6);
            for (char& c : name)
                if (c == '/')
                    c = '.';
            const std::string converted = path.substr(0, path.size() - 6) + ".qxcls";
            testsupport::runProgram(
                {"/usr/bin/python3", testsupport::sourceDir() + "/tools/classconv.py", path, converted});
            out.containers[name] = testsupport::readFile(converted);
            out.classFiles[name] = path;
        }
        return out;
    }();
    return compiled;
}

inline const std::string& containerOf(const std::string& name) {
    return compiledClasses().containers.at(name);
}

// What java makes of a compiled fixture class: the harness (a class of tests/data/Interp/harness, e.g.
// "OracleHarness") runs every static method without parameters and prints "name=result" lines; name ->
// result.
inline std::map<std::string, std::string> javaHarnessResults(const std::string& className,
                                                             const std::string& harness) {
    testsupport::ScopedTempDir harnessDir;
    testsupport::runProgram({"javac", "--release", "8", "-nowarn", "-d", harnessDir.path(),
                             testsupport::dataPath("Interp/harness/" + harness + ".java")});
    const std::string classFile = compiledClasses().classFiles.at(className);
    const std::string root = classFile.substr(0, classFile.size() - className.size() - 6);
    const std::string out =
        testsupport::runProgram({"java", "-Xint", "-cp", root + ":" + harnessDir.path(), harness, className});
    std::map<std::string, std::string> results;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            results[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return results;
}

// The static native methods of compiled host classes as javap lists them, in declaration order, with the
// argument and result slots their descriptors take; with `withInstance`, the instance native methods too
// (their receiver counted among the argument slots).
struct DeclaredNative {
    std::string cls;
    std::string method;
    unsigned argSlots = 0;
    unsigned resultSlots = 0;
};
inline std::vector<DeclaredNative> declaredNatives(const std::vector<std::string>& classes,
                                                   bool withInstance = false) {
    const std::string& anyFile = compiledClasses().classFiles.at(classes.at(0));
    std::string relative = classes.at(0);
    for (char& c : relative)
        if (c == '.')
            c = '/';
    relative += ".class";
    const std::string root = anyFile.substr(0, anyFile.size() - relative.size());
    std::vector<std::string> args = {"javap", "-s", "-cp", root};
    args.insert(args.end(), classes.begin(), classes.end());
    std::istringstream lines(testsupport::runProgram(args));
    std::vector<DeclaredNative> out;
    std::string line, cls, pending;
    bool isStatic = false;
    while (std::getline(lines, line)) {
        if (line.rfind("public class ", 0) == 0) {
            cls = line.substr(13, line.find_first_of(" {", 13) - 13);
        } else if (line.find(" native ") != std::string::npos &&
                   (withInstance || line.find(" static ") != std::string::npos)) {
            const size_t open = line.find('(');
            pending = line.substr(line.rfind(' ', open) + 1, open - line.rfind(' ', open) - 1);
            isStatic = line.find(" static ") != std::string::npos;
        } else if (!pending.empty() && line.find("descriptor: ") != std::string::npos) {
            const std::string d = line.substr(line.find("descriptor: ") + 12);
            unsigned slots = isStatic ? 0 : 1;
            for (size_t i = 1; d[i] != ')'; ++i) {
                const char c = d[i];
                while (d[i] == '[')
                    ++i;
                if (d[i] == 'L')
                    i = d.find(';', i);
                slots += (c == 'J' || c == 'D') ? 2 : 1;
            }
            const char r = d[d.find(')') + 1];
            out.push_back({cls, pending, slots, r == 'V' ? 0u : (r == 'J' || r == 'D' ? 2u : 1u)});
            pending.clear();
        }
    }
    return out;
}

// A memory store on the default search path; files are added by asset name.
class ScopedClassStore {
public:
    ScopedClassStore() : m_store(new restest::MemLocalStore) {
        AssetStoreMgr::registerStore("interpClasses", m_store.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "interpClasses", config);
    }
    ~ScopedClassStore() {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(m_store.get());
    }
    ScopedClassStore(const ScopedClassStore&) = delete;
    ScopedClassStore& operator=(const ScopedClassStore&) = delete;

    // The class under its pack-file name ("classes\<name>.qxcls", revision 0), with `bytes` or the fixture.
    void addClass(const std::string& name, const std::string& bytes, uint32_t revision = 0) {
        m_store->add("classes\\" + name + ".qxcls", revision, uint32_t(bytes.size()), bytes);
    }
    void addClass(const std::string& name) { addClass(name, containerOf(name)); }
    // Object, String and NativeResource.
    void addRuntimeClasses() {
        addClass("kex.lang.Object");
        addClass("kex.lang.String");
        addClass("com.orrindal.NativeResource");
    }
    void remove(const std::string& name) { m_store->m_files.erase("classes\\" + name + ".qxcls"); }

    CountedPointer<restest::MemLocalStore> m_store;
};

// Writes class containers by hand, for files the converter never makes (damaged, looping, flagged constants).
class ClassBuilder {
public:
    static std::string cu32(uint32_t v) {
        std::string out;
        if (v < 0xFE) {
            out += char(v);
        } else if (v <= 0xFFFF) {
            out += '\xFE';
            out += char(v & 0xFF);
            out += char(v >> 8);
        } else {
            out += '\xFF';
            for (int i = 0; i < 4; ++i)
                out += char((v >> (8 * i)) & 0xFF);
        }
        return out;
    }
    static std::string text(const std::string& t) { return cu32(uint32_t(t.size())) + t; }
    static std::string sig(uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    }

    uint32_t entry(uint8_t tag, const std::string& payload) {
        m_pool += char(tag);
        m_pool += payload;
        return m_count++;
    }
    uint32_t integer(uint32_t v) { return entry(3, cu32(v)); }
    uint32_t string(const std::string& t) { return entry(8, text(t)); }
    uint32_t cls(const std::string& name) { return entry(7, text(name)); }
    uint32_t fieldRef(const std::string& name, uint32_t classIndex, const std::string& descriptor) {
        const uint32_t d = string(descriptor);
        return entry(9, text(name) + cu32(classIndex) + cu32(d));
    }
    uint32_t methodRef(const std::string& name, uint32_t classIndex, const std::string& signature) {
        const uint32_t d = string(signature);
        return entry(10, text(name) + cu32(classIndex) + cu32(d));
    }
    void field(uint32_t flags, uint32_t ref, uint8_t type, const std::string& constant = "") {
        m_fields += cu32(flags) + cu32(ref) + char(type) + constant;
        ++m_fieldCount;
    }
    // `claimedLength` replaces the code's true length in the record when given.
    void method(uint32_t flags, uint32_t ref, uint32_t maxStack, uint32_t maxLocals, uint32_t argWords,
                const std::string& code, uint32_t claimedLength = UINT32_MAX) {
        const uint32_t length = claimedLength != UINT32_MAX ? claimedLength : uint32_t(code.size());
        m_methods +=
            cu32(flags) + cu32(ref) + cu32(maxStack) + cu32(maxLocals) + cu32(argWords) + cu32(length) + code;
        ++m_methodCount;
    }
    std::string build(uint32_t thisIndex, uint32_t superIndex, uint32_t magic = 0xCAFEB0EF,
                      uint32_t version = 0x0003002D) const {
        return sig(magic) + sig(version) + sig(0) + cu32(m_count) + m_pool + cu32(0x21) + cu32(thisIndex) +
               cu32(superIndex) + cu32(0) + cu32(m_fieldCount) + m_fields + cu32(m_methodCount) + m_methods +
               cu32(0);
    }

private:
    std::string m_pool;
    uint32_t m_count = 1;
    std::string m_fields;
    uint32_t m_fieldCount = 0;
    std::string m_methods;
    uint32_t m_methodCount = 0;
};

// Calls the native of com.orrindal.<cls>.<method> as the interpreter does (arguments from a fixed stack slot,
// the registered slots), checks the returned stack top and gives the result slots (none when not registered).
inline std::vector<uint32_t> callNative(Interpreter& machine, const std::string& cls, const char* method,
                                        const std::vector<uint32_t>& args) {
    constexpr uint32_t kBase = 40;
    const QXString<char>* className = UniqueString::Get(("com.orrindal." + cls).c_str());
    const QXString<char>* methodName = UniqueString::Get(method);
    NativeInterface& bridge = *machine.m_native;
    const NativeInterface::NativeEntry* entry = bridge.findEntry(className, methodName);
    EXPECT_NE(entry, nullptr) << cls << "." << method;
    if (entry == nullptr)
        return {};
    EXPECT_EQ(entry->argSlots, args.size()) << cls << "." << method;
    machine.GrowStack(kBase, args.size() + 2, 0);
    for (size_t i = 0; i < args.size(); ++i)
        machine.m_stack[kBase + i] = args[i];
    const uint32_t after =
        bridge.CallNative(kBase, className, methodName, machine.m_handles, entry->resultSlots, nullptr, entry->argSlots);
    EXPECT_EQ(after, kBase + entry->resultSlots) << cls << "." << method;
    return std::vector<uint32_t>(machine.m_stack.get() + kBase, machine.m_stack.get() + kBase + entry->resultSlots);
}

} // namespace interptest
