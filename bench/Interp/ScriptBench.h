// The script of a benchmark: Java source compiled by javac (--release 8) with kex.lang and the host classes'
// declarations, each class file named converted by the test converter into the memory store on the default
// search path. `ok` tells whether every step worked (a benchmark skips with an error otherwise).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport/BytesStore.h"
#include "Utils/Text/QXString.h"

namespace benchscript {

struct CompiledScript {
    CountedPointer<testsupport::BytesStore> store;
    bool ok = false;

    // `classFile` is the script's class (its file `<classFile>.java`); `classes` the class files (slash
    // separated, without ".class") to convert, the script's among them.
    CompiledScript(const char* storeName, const std::string& classFile, const char* source,
                   const std::vector<std::string>& classes)
        : store(testsupport::bytesStoreOnDefaultPath(storeName)) {
        store->m_fallback = std::string();
        char pattern[] = "/tmp/scriptbenchXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        const std::string dir = pattern;
        const std::string data = std::string(ORRINDAL_BENCH_SOURCE_ROOT) + "/tests/data/Interp/";
        std::ofstream(dir + "/" + classFile + ".java") << source;
        const std::string javac = "javac --release 8 -nowarn -d " + dir + " " + dir + "/" + classFile +
                                  ".java " + data + "java/kex/lang/Object.java " + data +
                                  "java/kex/lang/String.java " + data + "bindings/com/orrindal/*.java";
        if (std::system(javac.c_str()) != 0)
            return;
        for (const std::string& name : classes) {
            const std::string in = dir + "/" + name + ".class", out = dir + "/" + name + ".qxcls";
            if (std::system(("/usr/bin/python3 " + data + "classconv.py " + in + " " + out).c_str()) != 0)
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
};

} // namespace benchscript
