// The script of a benchmark: Java sources compiled by javac (--release 8) with kex.lang and the program's
// declarations of the host classes (src/KelvoryApp/Entry/scripts/com/orrindal), each class file named
// converted by the test converter into the memory store on the default search path. `ok` tells whether every
// step worked (a benchmark skips with an error otherwise).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Support/BenchScratch.h"
#include "TestSupport/BytesStore.h"
#include "Utils/Text/QXString.h"
#include "Utils/Text/UniqueString.h"

namespace benchscript {

// One source file: its class name (the file is `<name>.java`) and its text.
using ScriptSource = std::pair<std::string, const char*>;

struct CompiledScript {
    CountedPointer<testsupport::BytesStore> store;
    // The folder javac wrote the class files to; it lives as long as the script.
    std::string dir;
    bool ok = false;

    // `classFile` is the script's class (its file `<classFile>.java`); `classes` the class files (slash
    // separated, without ".class") to convert, the script's among them.
    CompiledScript(const char* storeName, const std::string& classFile, const char* source,
                   const std::vector<std::string>& classes)
        : CompiledScript(storeName, std::vector<ScriptSource>{{classFile, source}}, classes) {}

    CompiledScript(const char* storeName, const std::vector<ScriptSource>& sources,
                   const std::vector<std::string>& classes)
        : store(testsupport::bytesStoreOnDefaultPath(storeName)) {
        store->m_fallback = std::string();
        std::string patternText = benchsupport::tmpDir() + "/scriptbenchXXXXXX";
        char* pattern = patternText.data();
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        const std::string data = std::string(ORRINDAL_BENCH_SOURCE_ROOT) + "/tests/data/Interp/";
        std::string javac = "javac --release 8 -nowarn -d " + dir;
        for (const auto& [name, text] : sources) {
            std::ofstream(dir + "/" + name + ".java") << text;
            javac += " " + dir + "/" + name + ".java";
        }
        javac += " " + data + "java/kex/lang/Object.java " + data + "java/kex/lang/String.java " +
                 ORRINDAL_BENCH_SOURCE_ROOT + "/src/KelvoryApp/Entry/scripts/com/orrindal/*.java";
        if (std::system(javac.c_str()) != 0)
            return;
        const std::string converter = std::string(ORRINDAL_BENCH_SOURCE_ROOT) + "/tools/classconv.py ";
        for (const std::string& name : classes) {
            const std::string in = dir + "/" + name + ".class", out = dir + "/" + name + ".qxcls";
            if (std::system(("/usr/bin/python3 " + converter + in + " " + out).c_str()) != 0)
                return;
            std::ifstream file(out, std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            std::string dotted = name;
            for (char& c : dotted)
                if (c == '/')
                    c = '.';
            store->put(QXString<char>("classes\\" + dotted + ".qxcls"), bytes.str());
        }
        ok = true;
    }

    CompiledScript(const CompiledScript&) = delete;
    CompiledScript& operator=(const CompiledScript&) = delete;

    ~CompiledScript() {
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
};

// Starts `machine` and loads the script class `name` with the classes it depends on; null when it did not
// load.
inline JClass* loadScriptClass(Interpreter& machine, const char* name) {
    machine.InitInterpreter(nullptr);
    machine.m_loader.InitStringClass();
    const ClsVerList none;
    JClass* cls = machine.m_loader.LoadClassFile(UniqueString::Get(name), none);
    if (cls != nullptr)
        machine.m_loader.LoadDependentClasses(cls, none);
    return cls;
}

} // namespace benchscript
