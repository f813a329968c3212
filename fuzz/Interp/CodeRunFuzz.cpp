// Fuzz target for running script code: the input is a class file served from an in-memory store; when it
// passes the loader's checks, every method of the class runs with zero arguments (instance methods on a fresh
// object of the class) under an instruction budget. The only outcomes allowed are results and reported
// script faults: nothing may escape RunMethod, crash or leave frames behind.
//
// Input: the first byte chooses the class name asked for; the rest is the file. Every other name, except
// kex.lang.Object (a fixed minimal class), is served the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interp/Classes/JClass.h"
#include "Interp/Machine/Interpreter.h"
#include "Net/Transport/NetApp.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Stores/AssetFileHandle.h"
#include "Res/Stores/LocalStore.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

class CodeRunFuzzHandle : public AssetFileHandle {
public:
    CodeRunFuzzHandle(const QXString<char>& name, std::string bytes)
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

class CodeRunFuzzStore : public LocalStore {
public:
    CountedPointer<AssetFileHandle> open(const FileVer& ver, bool) override {
        const bool object = ver.name == "classes\\kex.lang.Object.qxcls";
        return CountedPointer<AssetFileHandle>(new CodeRunFuzzHandle(ver.name, object ? m_object : m_input));
    }
    CountedPointer<AssetFileHandle> create(const FileVer&) override { return nullptr; }
    bool isWriteable() const override { return false; }
    bool remove(const FileVer&) override { return false; }
    bool files(const QXString<char>&, std::vector<QXString<char>>&) override { return false; }

    std::string m_input;
    std::string m_object;
};

// kex.lang.Object with no fields and no methods.
std::string codeRunFuzzObject() {
    const std::string name = "kex.lang.Object";
    std::string out("\xCA\xFE\xB0\xEF\x00\x03\x00\x2D\x00\x00\x00\x00", 12);
    out += '\x02';
    out += '\x07';
    out += char(name.size());
    out += name;
    out += std::string("\x21\x01\x00\x00\x00\x00\x00", 7);
    return out;
}

constexpr uint64_t kCodeRunFuzzBudget = 20000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CountedPointer<CodeRunFuzzStore> holder = [] {
        AppLog::setMaxLogLevel(-1);
        NetApp::sm_usePackFiles = true;
        CountedPointer<CodeRunFuzzStore> s(new CodeRunFuzzStore);
        s->m_object = codeRunFuzzObject();
        AssetStoreMgr::registerStore("codeRunFuzz", s.get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "codeRunFuzz", config);
        return s;
    }();
    CodeRunFuzzStore* store = holder.get();
    if (size == 0 || size > (1u << 20))
        return 0;
    static const char* const names[] = {"oracle.Oracle",  "oracle.Deviations", "oracle.Shape",
                                        "oracle.Natives", "sample.Code",       "sample.Wide"};
    const QXString<char>* name = UniqueString::Get(names[data[0] % std::size(names)]);
    store->m_input.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    Interpreter machine;
    machine.m_maxFrameDepth = 200;
    machine.m_stepBudget = kCodeRunFuzzBudget;
    try {
        machine.InitInterpreter(nullptr);
        const ClsVerList none;
        JClass* cls = machine.m_loader.LoadClassFile(name, none);
        machine.m_loader.LoadDependentClasses(cls, none);
        if (cls == nullptr)
            return 0;
        for (const JMethod& method : cls->m_methods) {
            int handle = 0;
            if ((method.m_flags & JMethod::kStatic) == 0) {
                handle = machine.AllocHandle();
                machine.m_handles[handle].m_class = cls;
                machine.m_handles[handle].m_object = new JObject(cls->m_instanceWords);
            }
            const uint32_t params =
                method.m_argWords > 0 && handle != 0 ? method.m_argWords - 1 : method.m_argWords;
            machine.m_stepBudget = kCodeRunFuzzBudget;
            machine.RunMethod(cls, handle, method.m_methodName, method.m_signature,
                              std::vector<int>(params, 0), true);
            if (machine.m_currentFrame != nullptr)
                __builtin_trap();
        }
    } catch (const IException&) {
        // Creation outside a run (the instance of the class) may fail with a script fault.
    }
    return 0;
}
