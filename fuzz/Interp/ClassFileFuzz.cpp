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
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

class ClassFileFuzzHandle : public AssetFileHandle {
public:
    ClassFileFuzzHandle(const QXString<char>& name, std::string bytes)
        : AssetFileHandle(name, 0, uint32_t(bytes.size())), m_bytes(std::move(bytes)) {
        m_bytesWritten = uint32_t(m_bytes.size());
    }
    int32_t FileSeekWrite(const unsigned char*, int32_t, int32_t) override { return 0; }
    void MarkEOF() override {}
    int32_t read(unsigned char*& data, int32_t len, int32_t offset) override {
        if (offset < 0 || len < 0 || size_t(offset) > m_bytes.size())
            return 0;
        const size_t n = std::min(size_t(len), m_bytes.size() - size_t(offset));
        std::memcpy(data, m_bytes.data() + offset, n);
        return int32_t(n);
    }

private:
    std::string m_bytes;
};

class ClassFileFuzzStore : public LocalStore {
public:
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool) override {
        const bool object = ver.name == "classes\\kex.lang.Object.qxcls";
        return CountedPointer<AssetFileHandle>(
            new ClassFileFuzzHandle(ver.name, object ? m_object : m_input));
    }
    CountedPointer<AssetFileHandle> create(const FileVer&) override { return nullptr; }
    bool isWriteable() const override { return false; }
    bool remove(const FileVer&) override { return false; }
    bool files(const QXString<char>&, std::vector<QXString<char>>&) override { return false; }

    std::string m_input;
    std::string m_object;
};

// kex.lang.Object with no fields and no methods.
std::string classFileFuzzObject() {
    const std::string name = "kex.lang.Object";
    std::string out("\xCA\xFE\xB0\xEF\x00\x03\x00\x2D\x00\x00\x00\x00", 12);
    out += '\x02';
    out += '\x07';
    out += char(name.size());
    out += name;
    out += std::string("\x21\x01\x00\x00\x00\x00\x00", 7);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CountedPointer<ClassFileFuzzStore> holder = [] {
        AppLog::setMaxLogLevel(-1);
        NetApp::sm_usePackFiles = true;
        CountedPointer<ClassFileFuzzStore> s(new ClassFileFuzzStore);
        s->m_object = classFileFuzzObject();
        AssetStoreMgr::registerStore("classFileFuzz", s.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "classFileFuzz", config);
        return s;
    }();
    ClassFileFuzzStore* store = holder.get();
    if (size == 0 || size > (1u << 20))
        return 0;
    static const char* const names[] = {"sample.Code",    "sample.Wide",     "sample.Base",
                                        "sample.Derived", "kex.lang.String", "com.orrindal.NativeResource"};
    const QXString<char>* name = UniqueString::Get(names[data[0] % std::size(names)]);
    store->m_input.assign(reinterpret_cast<const char*>(data + 1), size - 1);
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
