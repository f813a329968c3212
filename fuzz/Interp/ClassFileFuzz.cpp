// Fuzz target for class files: the input is served from an in-memory store on the default search path and
// loaded by the class loader, so that it passes the reader, the verifier and the code rewrite, then linked.
// Only IException may leave; the loader itself must turn every failure into a null result.
//
// Input: the first byte chooses the class name the loader asks for (the file must name the same class); the
// rest is the file. Every other name, except kex.lang.Object (a fixed minimal class), is served the same
// bytes, so super classes and pool classes read them too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Interp/Classes/JClassLoader.h"
#include "Interp/FuzzClassStore.h"
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CountedPointer<testsupport::BytesStore> store = [] {
        AppLog::setMaxLogLevel(-1);
        NetApp::sm_usePackFiles = true;
        return fuzzclassstore::classStore("classFileFuzz");
    }();
    if (size == 0 || size > (1u << 20))
        return 0;
    static const char* const names[] = {"sample.Code",    "sample.Wide",     "sample.Base",
                                        "sample.Derived", "kex.lang.String", "com.orrindal.NativeResource"};
    const QXString<char>* name = UniqueString::Get(names[data[0] % std::size(names)]);
    store->m_fallback = std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        JClassLoader loader;
        loader.InitStringClass();
        const ClsVerList none;
        JClass* cls = loader.LoadClassFile(name, none);
        loader.LoadDependentClasses(cls, none);
        if (cls != nullptr && cls->m_className != name)
            __builtin_trap();
        loader.Collect(nullptr, 0);
    } catch (const IException&) {
    }
    return 0;
}
