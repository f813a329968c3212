// The course's compiled script classes, checked at build time as the script machine meets them when a scene
// runs: each container of the built store is read and verified by the program's own class loader, over the
// program's store (its script classes) and the course's, and linked as the loader links it (every class the
// pool names loaded, every method and field reference looked up in its class and the classes above it). What
// does not resolve would fail at play time ("Method class not resolved") with the learner left without
// feedback; here it fails the build naming the source file, the line (from javac's LineNumberTable), the
// missing member and what its class does have. A native method a course class declares must be one the
// program registers. Static initialisers are not run: the loader has no machine.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseChecks.h"
#include "CourseBuild/JavaClassUses.h"
#include "Interp/Classes/JClassLoader.h"
#include "Interp/Native/NativeInterface.h"
#include "Net/Transport/NetApp.h"
#include "Platform/FileBytes.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace coursebuild {

namespace {

namespace fs = std::filesystem;

// The program's store and the course's as the default search path of the asset stores, read as loose files
// (as the program reads them without pack files), for as long as the object lives.
class ScopedClassStores {
public:
    explicit ScopedClassStores(const std::vector<fs::path>& roots) : m_packFiles(NetApp::sm_usePackFiles) {
        NetApp::sm_usePackFiles = false;
        QXString<char> list;
        for (size_t i = 0; i < roots.size(); ++i) {
            const QXString<char> name = QXString<char>("courseClasses") + std::to_string(i).c_str();
            m_stores.emplace_back(new ASFileSystem(QXString<char>(roots[i].string().c_str()), 1000));
            AssetStoreMgr::registerStore(name, m_stores.back().get());
            list += (i == 0 ? "" : " ") + name;
        }
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", list, config);
    }
    ~ScopedClassStores() {
        AssetStoreMgr::unregisterPath("default");
        for (const auto& store : m_stores)
            AssetStoreMgr::unregisterStore(store.get());
        NetApp::sm_usePackFiles = m_packFiles;
    }
    ScopedClassStores(const ScopedClassStores&) = delete;
    ScopedClassStores& operator=(const ScopedClassStores&) = delete;

private:
    bool m_packFiles;
    std::vector<CountedPointer<ASFileSystem>> m_stores;
};

// A machine name as a course's Java source writes it (kex.lang is the machine's java.lang).
std::string javaName(const std::string& machine) {
    return machine.rfind("kex.lang.", 0) == 0 ? "java.lang." + machine.substr(9) : machine;
}

// The simple name of a class ("java.lang.String" -> "String").
std::string simpleName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// One type of a descriptor from `at` on, as Java writes it; `at` moves past it.
std::string descriptorType(const std::string& d, size_t& at) {
    std::string dims;
    while (at < d.size() && d[at] == '[') {
        dims += "[]";
        ++at;
    }
    if (at >= d.size())
        return "?" + dims;
    const char c = d[at++];
    switch (c) {
    case 'I':
        return "int" + dims;
    case 'Z':
        return "boolean" + dims;
    case 'F':
        return "float" + dims;
    case 'D':
        return "double" + dims;
    case 'J':
        return "long" + dims;
    case 'C':
        return "char" + dims;
    case 'B':
        return "byte" + dims;
    case 'S':
        return "short" + dims;
    case 'V':
        return "void" + dims;
    case 'L': {
        const size_t end = d.find(';', at);
        const std::string name = d.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? d.size() : end + 1;
        return simpleName(javaName(name)) + dims;
    }
    default:
        return std::string(1, c) + dims;
    }
}

// "String name(int, String)" from a method's name and machine descriptor, as Java declares it; a constructor
// is written as its class, "String(int)".
std::string javaMethod(const std::string& owner, const std::string& name, const std::string& descriptor) {
    std::string out = name == "<init>" ? simpleName(javaName(owner)) + "(" : name + "(";
    size_t at = descriptor.find('(');
    at = at == std::string::npos ? descriptor.size() : at + 1;
    bool first = true;
    while (at < descriptor.size() && descriptor[at] != ')') {
        const std::string type = descriptorType(descriptor, at);
        if (type == "void")
            continue; // the converter writes "()" as "(V)"
        out += (first ? "" : ", ") + type;
        first = false;
    }
    out += ")";
    if (name != "<init>" && at < descriptor.size()) {
        ++at;
        out = descriptorType(descriptor, at) + " " + out;
    }
    return out;
}

// The methods a class offers: its own and those of the classes above it (constructors of the class itself).
std::vector<std::string> offeredMethods(const JClass& cls) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const JClass* c = &cls; c != nullptr; c = c->m_super)
        for (const JMethod& method : c->m_methods) {
            const std::string name = *method.m_methodName;
            if (name == "<clinit>" || (name == "<init>" && c != &cls))
                continue;
            const std::string shown = javaMethod(*cls.m_className, name, *method.m_signature);
            if (seen.insert(shown).second)
                out.push_back(shown);
        }
    // By name, the result type before it aside.
    auto nameOf = [](const std::string& shown) {
        const size_t blank = shown.find(' ');
        return blank == std::string::npos || blank > shown.find('(') ? shown : shown.substr(blank + 1);
    };
    std::sort(out.begin(), out.end(),
              [&](const std::string& a, const std::string& b) { return nameOf(a) < nameOf(b); });
    return out;
}

std::vector<std::string> offeredFields(const JClass& cls) {
    std::vector<std::string> out;
    for (const JClass* c = &cls; c != nullptr; c = c->m_super)
        for (const JField& field : c->m_fields)
            out.push_back(*field.m_fieldName);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::string joinedList(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out.empty() ? std::string("nothing") : out;
}

// What the classes of javac's output folder say of their uses, by dotted class name.
std::map<std::string, JavaClassUses> javacUses(const fs::path& folder, BuildContext& ctx) {
    std::map<std::string, JavaClassUses> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || it->path().extension() != ".class")
            continue;
        std::string bytes;
        int failure = 0;
        JavaClassUses uses;
        std::string why;
        if (!Platform::ReadFileBytes(it->path().string(), bytes, &failure))
            why = std::string("cannot read: ") + std::strerror(failure);
        if (!why.empty() || !uses.read(bytes, why)) {
            ctx.warnings.push_back(it->path().string() + ": " + why + " (its lines are not shown)");
            continue;
        }
        out[uses.className] = std::move(uses);
    }
    return out;
}

// A course class with what its pool named before linking replaced the class indexes of its members.
struct CheckedClass {
    std::string name;
    JClass* cls = nullptr;
    // Per pool index of a member reference: the name of the class it names.
    std::map<size_t, std::string> memberOwners;
};

class ScriptClassCheck {
public:
    ScriptClassCheck(BuildContext& ctx, std::map<std::string, JavaClassUses> uses)
        : m_ctx(ctx), m_uses(std::move(uses)) {}

    // The source file of a class, from javac's SourceFile and the package, below the course's scripts/.
    fs::path sourceOf(const std::string& className) const {
        const fs::path scripts = m_ctx.source / "scripts";
        const auto found = m_uses.find(className);
        std::string file = found != m_uses.end() ? found->second.sourceFile : std::string();
        std::string package =
            className.substr(0, className.rfind('.') == std::string::npos ? 0 : className.rfind('.'));
        std::replace(package.begin(), package.end(), '.', '/');
        if (file.empty())
            file = simpleName(className.substr(0, className.find('$'))) + ".java";
        return scripts / package / file;
    }

    // The lines of `className`'s code that make a use (kind, owner, and for members name and descriptor).
    std::vector<uint32_t> linesOf(const std::string& className, char kind, const std::string& owner,
                                  const std::string& name = {}, const std::string& descriptor = {}) const {
        std::vector<uint32_t> lines;
        const auto found = m_uses.find(className);
        if (found == m_uses.end())
            return lines;
        for (const JavaClassUses::Use& use : found->second.uses) {
            if (use.owner != owner)
                continue;
            if (kind != 'c' && (use.kind != kind || use.name != name || use.descriptor != descriptor))
                continue;
            if (std::find(lines.begin(), lines.end(), use.line) == lines.end())
                lines.push_back(use.line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // "<source>:<line>: <what>" (with the further lines of the same use).
    void fail(const std::string& className, const std::vector<uint32_t>& lines, const std::string& what) {
        std::string place = sourceOf(className).string();
        if (!lines.empty() && lines[0] != 0)
            place += ":" + std::to_string(lines[0]);
        std::string also;
        for (size_t i = 1; i < lines.size(); ++i)
            also += (also.empty() ? " (also line" + std::string(lines.size() > 2 ? "s " : " ") : ", ") +
                    std::to_string(lines[i]);
        m_ctx.fail(place, what + (also.empty() ? "" : also + ")"));
        m_ok = false;
    }

    bool ok() const { return m_ok; }

    // Every try statement of the course's classes: the converter drops exception tables (the machine's
    // containers carry none), so a catch or finally block would never run as written.
    void checkTries() {
        for (const auto& [className, uses] : m_uses)
            for (const JavaClassUses::Try& t : uses.tries) {
                const std::string kind = t.catches && t.finally ? "try with catch and finally"
                                         : t.catches            ? "try with catch"
                                                                : "try with finally";
                fail(className, {t.line},
                     "a " + kind + " (in " + simpleName(className) + "." + t.method +
                         "): the script machine runs no exception handlers (its classes carry none), so " +
                         (t.catches ? "the catch block would never run" : "the finally block would not run") +
                         ": check for the failure before the call instead");
            }
    }

    bool hasTries(const std::string& className) const {
        const auto found = m_uses.find(className);
        return found != m_uses.end() && !found->second.tries.empty();
    }

    void checkLinked(const CheckedClass& checked, const NativeInterface& natives) {
        const JClass& cls = *checked.cls;
        std::set<std::string> missingClasses;
        for (size_t i = 1; i < cls.m_pool.size(); ++i) {
            const JConstant* entry = cls.m_pool[i].get();
            if (entry == nullptr || entry->m_tag != JConstant::kClass)
                continue;
            const auto* classEntry = static_cast<const JClassConst*>(entry);
            const std::string name = *classEntry->name();
            if (classEntry->m_class != nullptr || !missingClasses.insert(name).second)
                continue;
            const std::vector<uint32_t> lines = linesOf(checked.name, 'c', name);
            // A class no instruction names, in a class with a try: the exception classes of its catch and
            // finally clauses, which the try's own message covers.
            if (lines.empty() && hasTries(checked.name))
                continue;
            fail(checked.name, lines,
                 "the class " + javaName(name) +
                     " is neither the course's nor one of the program's script classes "
                     "(docs/script-classes.md "
                     "lists those a course may use)");
        }
        for (size_t i = 1; i < cls.m_pool.size(); ++i) {
            const JConstant* entry = cls.m_pool[i].get();
            if (entry == nullptr ||
                (entry->m_tag != JConstant::kMethodRef && entry->m_tag != JConstant::kFieldRef))
                continue;
            const auto* member = static_cast<const JMemberConst*>(entry);
            const auto ownerName = checked.memberOwners.find(i);
            const std::string owner =
                ownerName == checked.memberOwners.end() ? std::string() : ownerName->second;
            if (member->m_class == nullptr || missingClasses.count(owner) != 0)
                continue; // its class is reported
            const JClass& target = *member->m_class;
            const std::string name = *member->name();
            const std::string descriptor = *member->m_descriptor;
            if (entry->m_tag == JConstant::kMethodRef) {
                if (target.MethodAt(uint32_t(member->m_slot)) != nullptr)
                    continue;
                std::vector<std::string> offered = offeredMethods(target);
                std::vector<std::string> sameName;
                for (const std::string& m : offered)
                    if (m.find(" " + name + "(") != std::string::npos)
                        sameName.push_back(m);
                const std::string shownName = name == "<init>" ? "constructor" : "method";
                fail(checked.name, linesOf(checked.name, 'm', owner, name, descriptor),
                     javaName(*target.m_className) + " has no " + shownName + " " +
                         javaMethod(*target.m_className, name, descriptor) + "; it has " +
                         (sameName.empty() ? joinedList(offered) : joinedList(sameName) + " of that name"));
            } else if (member->m_slot == JClass::kNotFound) {
                fail(checked.name, linesOf(checked.name, 'f', owner, name, descriptor),
                     javaName(*target.m_className) + " has no field " + name + "; it has " +
                         joinedList(offeredFields(target)));
            }
        }
        for (const JMethod& method : cls.m_methods) {
            if ((method.m_flags & JMethod::kNative) == 0)
                continue;
            if (natives.findEntry(cls.m_className, method.m_methodName) == nullptr)
                fail(checked.name, {},
                     "declares the native method " +
                         javaMethod(*cls.m_className, *method.m_methodName, *method.m_signature) +
                         ", which the program does not provide: a course's own methods have code");
        }
    }

private:
    BuildContext& m_ctx;
    std::map<std::string, JavaClassUses> m_uses;
    bool m_ok = true;
};

// Why a container does not load: the loader's own reading and checking, for the message (the loader itself
// only logs it).
std::string whyNotLoaded(const fs::path& container, JClassLoader& loader) {
    std::string bytes;
    int failure = 0;
    if (!Platform::ReadFileBytes(container.string(), bytes, &failure))
        return std::string("the container cannot be read: ") + std::strerror(failure);
    if (bytes.size() < 8)
        return "the container is empty";
    MemStorage storage(ByteString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), false);
    try {
        storage.ReadSig();
        storage.ReadSig();
        JClass scratch;
        JClassLoader::ReadClass(storage, scratch, [&](const QXString<char>* super) -> JClass* {
            JClass* found = loader.FindClass(super);
            if (found == nullptr)
                throw IException(IException::kFileHeader, "its super class " + *super + " does not load");
            return found;
        });
    } catch (const IException& e) {
        return std::string(e.message().c_str());
    }
    return "it names a super class that does not load";
}

} // namespace

bool checkScriptClasses(BuildContext& ctx, const fs::path& javacClasses) {
    ScriptClassCheck check(ctx, javacUses(javacClasses, ctx));
    check.checkTries();
    if (ctx.programStore.empty()) {
        ctx.warnings.push_back(
            ctx.source.string() +
            ": no --program-store: the script classes are not checked against the program's");
        return check.ok();
    }
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : Platform::FolderEntries(ctx.store() / "classes", error))
        if (entry.path().extension() == ".qxcls")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        return check.ok();

    ScopedClassStores stores({ctx.programStore, ctx.store()});
    JClassLoader loader;
    loader.InitStringClass();
    if (loader.m_objectClass == nullptr)
        return ctx.fail(ctx.programStore,
                        "holds no script class kex.lang.Object: it is not the program's store");
    const ClsVerList none;
    std::vector<CheckedClass> loaded;
    for (const std::string& name : names) {
        CheckedClass checked;
        checked.name = name;
        checked.cls = loader.LoadClassFile(UniqueString::Get(QXString<char>(name.c_str())), none);
        if (checked.cls == nullptr) {
            check.fail(name, {},
                       "the class " + name + " does not load in the script machine: " +
                           whyNotLoaded(ctx.store() / "classes" / (name + ".qxcls"), loader));
            continue;
        }
        // The class each member names, before linking puts the member's slot in its place.
        for (size_t i = 1; i < checked.cls->m_pool.size(); ++i) {
            const JConstant* entry = checked.cls->m_pool[i].get();
            if (entry == nullptr ||
                (entry->m_tag != JConstant::kMethodRef && entry->m_tag != JConstant::kFieldRef))
                continue;
            const uint64_t index = static_cast<const JMemberConst*>(entry)->m_slot;
            const JConstant* owner = index == 0 ? nullptr : checked.cls->m_pool[size_t(index)].get();
            checked.memberOwners[i] = owner != nullptr ? *owner->name() : *checked.cls->m_className;
        }
        loaded.push_back(std::move(checked));
    }
    for (CheckedClass& checked : loaded)
        loader.LoadDependentClasses(checked.cls, none);
    const NativeInterface natives(nullptr);
    for (const CheckedClass& checked : loaded)
        check.checkLinked(checked, natives);
    return check.ok();
}

} // namespace coursebuild
