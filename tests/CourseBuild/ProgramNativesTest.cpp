// The program's script classes (its store, which courses compile against) and the natives the program
// registers, compared both ways: every registered native is declared native by its class with the argument
// and result slots of its registration, and every native the classes declare is registered. So a course can
// call every native the program has, and nothing it can call fails as unknown. The reference of these classes
// for course authors (docs/script-classes.md) is what tools/script_classes_doc.py writes of the declarations.
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "CourseBuild/ScriptStores.h"
#include "Interp/Classes/ClassVerifier.h"
#include "Interp/Classes/JClassLoader.h"
#include "Interp/Native/NativeInterface.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Text/UniqueString.h"

namespace programnativestest {

namespace fs = std::filesystem;

struct DeclaredSlots {
    uint32_t arguments;
    uint32_t result;
};

// Every native method of the classes of the program's store, by "class.method", with its slots.
std::map<std::string, DeclaredSlots> declaredNatives() {
    coursebuildtest::ScopedScriptStores stores({coursebuildtest::programStore()});
    JClassLoader loader;
    loader.InitStringClass();
    const ClsVerList none;
    std::map<std::string, DeclaredSlots> out;
    for (const auto& entry : fs::directory_iterator(fs::path(coursebuildtest::programStore()) / "classes")) {
        if (entry.path().extension() != ".qxcls")
            continue;
        const std::string name = entry.path().stem().string();
        JClass* cls = loader.LoadClassFile(UniqueString::Get(QXString<char>(name.c_str())), none);
        EXPECT_NE(cls, nullptr) << name << " does not load";
        if (cls == nullptr)
            continue;
        for (const JMethod& method : cls->m_methods) {
            if ((method.m_flags & JMethod::kNative) == 0)
                continue;
            uint32_t result = 0;
            ClassVerifier::SignatureWords(*method.m_signature, result);
            const std::string key = name + "." + std::string(*method.m_methodName);
            EXPECT_EQ(out.count(key), 0u) << key << " is declared twice (natives are found by name alone)";
            out[key] = {method.m_argWords, result};
        }
    }
    return out;
}

TEST(ProgramNatives, EveryRegisteredNativeIsDeclaredWithItsSlotsAndEveryDeclaredOneIsRegistered) {
    const std::map<std::string, DeclaredSlots> declared = declaredNatives();
    const NativeInterface natives(nullptr);
    size_t registered = 0;
    for (const auto& [cls, methods] : natives.m_natives)
        for (const auto& [method, entry] : methods) {
            ++registered;
            const std::string key = std::string(*cls) + "." + std::string(*method);
            const auto found = declared.find(key);
            if (found == declared.end()) {
                ADD_FAILURE() << key << " is registered, but no class of the program declares it native";
                continue;
            }
            if (entry.argSlots == NativeInterface::kUnchecked)
                continue; // the machine's own language natives carry no slots
            EXPECT_EQ(found->second.arguments, unsigned(entry.argSlots)) << key << ": argument slots";
            EXPECT_EQ(found->second.result, unsigned(entry.resultSlots)) << key << ": result slots";
        }
    for (const auto& [key, slots] : declared) {
        const size_t dot = key.rfind('.');
        EXPECT_NE(natives.findEntry(UniqueString::Get(QXString<char>(key.substr(0, dot).c_str())),
                                    UniqueString::Get(QXString<char>(key.substr(dot + 1).c_str()))),
                  nullptr)
            << key << " is declared native, but the program registers no such native";
    }
    EXPECT_EQ(declared.size(), registered);
}

// Among them the ones a course needs most: a learner's permissions, numbers as text.
TEST(ProgramNatives, ACourseCanAskForPermissionsAndWriteNumbers) {
    const std::map<std::string, DeclaredSlots> declared = declaredNatives();
    EXPECT_EQ(declared.count("com.orrindal.IAdmin.hasPermission"), 1u);
    EXPECT_EQ(declared.count("kex.lang.Integer.toString"), 1u);
    EXPECT_EQ(declared.count("kex.lang.String.charAt"), 1u);
}

TEST(ProgramNatives, TheCourseAuthorsReferenceIsWhatTheDeclarationsSay) {
    std::string said;
    EXPECT_EQ(
        testsupport::runProgramStatus(
            {"/usr/bin/python3", testsupport::sourceDir() + "/tools/script_classes_doc.py", "--check"}, said),
        0)
        << said;
}

} // namespace programnativestest
