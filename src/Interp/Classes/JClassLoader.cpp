/*
 * Turns an interned class name into a class model held in one map, then links it to the classes it
 * names. A load goes from name to file to ReadClass, which reads in file order and calls back into
 * the loader for the super class. Linking is a later, separate step that walks super classes and
 * pool depth first. The map owns the classes, so a class pointer stays good until a failed read,
 * Collect or Kill erases its entry. Errors inside a read travel as IException and become null in
 * readClassFile.
 */
#include "Interp/Classes/JClassLoader.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "Interp/Classes/ClassVerifier.h"
#include "Interp/Machine/Interpreter.h"
#include "Interp/Machine/ScriptString.h"
#include "Net/Transport/NetApp.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Res/Manager/AssetStoreReport.h"
#include "Res/Streams/ResStorage.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/Storage.h"
#include "Utils/System/OS.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Text/UniqueString.h"
#include "Utils/Values/IException.h"

namespace {

[[noreturn]] void loaderCorrupt(const char* what) {
    throw IException(IException::kFileHeader, what);
}

// Bytes a record needs at least: a field is three, a method seven, a pool entry two.
void loaderExpectRoom(Storage& s, uint64_t count, uint64_t bytesEach, const char* what) {
    // Counts are compared with the bytes left before anything is reserved, so a damaged count
    // fails at once. With 10 bytes left, 4 records of 3 bytes need 12 and are refused. The counts
    // passed in are 32-bit numbers, so the product fits 64 bits. A stream that cannot tell its
    // remaining length skips the check.
    const uint64_t left = s.Remaining();
    if (left != Storage::kUnknownRemaining && count * bytesEach > left)
        loaderCorrupt(what);
}

// The source lines that may follow the trailing word (when it is 1): a count of methods, then for each its
// index in the method records, a count of entries and that many (code offset, line) pairs. The lines only
// name where a fault happened: a table that does not fit the class or the bytes left gives no lines at all,
// and the class loads as without one.
void readLineTable(Storage& s, JClass& cls) {
    // Lines are gathered aside and moved into the methods only after the whole table has been
    // read, so an early return or an exception leaves no class with lines for just some of its
    // methods.
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> lines(cls.m_methods.size());
    try {
        unsigned int methods = 0;
        s >> methods;
        if (methods > cls.m_methods.size())
            return;
        for (unsigned int m = 0; m < methods; ++m) {
            unsigned int index = 0, count = 0;
            s >> index >> count;
            const uint64_t left = s.Remaining();
            // The index must name a method that has no lines yet, and each pair takes at least two
            // bytes: with 9 bytes left a count of 5 is refused, since it needs 10. This stands
            // before the reserve so that the count is bounded first.
            if (index >= lines.size() || !lines[index].empty() ||
                (left != Storage::kUnknownRemaining && uint64_t(count) * 2 > left))
                return;
            lines[index].reserve(count);
            for (unsigned int k = 0; k < count; ++k) {
                unsigned int start = 0, line = 0;
                s >> start >> line;
                lines[index].emplace_back(start, line);
            }
        }
    } catch (const IException&) {
        return;
    }
    for (size_t m = 0; m < lines.size(); ++m)
        cls.m_methods[m].m_lines = std::move(lines[m]);
}

QXString<char> loaderHex(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    QXString<char> out("0x");
    // Takes the eight nibbles from the top and keeps leading zeros, so 0x2D gives 0x0000002D. The
    // shift has to be signed, because the loop ends when it goes from 0 to -4.
    for (int shift = 28; shift >= 0; shift -= 4)
        out += digits[(v >> shift) & 0xF];
    return out;
}

} // namespace

JClassLoader::JClassLoader() = default;
JClassLoader::~JClassLoader() = default;

bool JClassLoader::IsClassFileName(const QXString<char>& name) {
    if (name.empty() || name.size() > kMaxNameLength)
        return false;
    // True at the start of the name and after each dot, where a letter, '_' or '$' must follow. So
    // "a.b1" passes, while ".a", "a..b", "a.1b" and the unfinished "a." are refused, as are
    // slashes and brackets.
    bool atStart = true;
    for (char c : name) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (atStart)
                return false;
            atStart = true;
        } else if (letter || (digit && !atStart)) {
            atStart = false;
        } else {
            return false;
        }
    }
    return !atStart;
}

// The key is the pointer, not the text, so the name must come from UniqueString; an equal string
// at another address is not found. A class whose file is still being read is found too. Map nodes
// do not move, so the result outlasts later insertions.
JClass* JClassLoader::FindClass(const QXString<char>* name) const {
    auto found = m_classes.find(name);
    return found == m_classes.end() ? nullptr : const_cast<JClass*>(&found->second);
}

// Destroys the class object, so no pointer to it may be used afterwards. Both containers are
// cleared of the name together: a leftover in m_reading would make a later load of a subclass look
// like a loop.
void JClassLoader::eraseClass(const QXString<char>* name) {
    m_reading.erase(name);
    m_classes.erase(name);
}

void JClassLoader::ReadClass(Storage& s, JClass& cls,
                             const std::function<JClass*(const QXString<char>*)>& loadSuper) {
    const uint32_t savedLimit = s.m_maxStringLength;
    s.m_maxStringLength = 0xFFFF;
    // Puts the caller's string limit back on every way out, including the many throws below.
    struct Restore {
        Storage& s;
        uint32_t limit;
        ~Restore() { s.m_maxStringLength = limit; }
    } restore{s, savedLimit};

    unsigned int word = s.ReadSig(); // reserved
    (void)word;
    unsigned int poolSize = 0;
    s >> poolSize;
    // The size counts the unused entry 0, so a size of 5 means four entries, numbered 1 to 4.
    if (poolSize == 0 || poolSize > 0xFFFF)
        loaderCorrupt("pool size out of range");
    loaderExpectRoom(s, poolSize - 1, 2, "pool larger than the file");
    cls.m_pool.clear();
    cls.m_pool.reserve(Storage::reserveFor(poolSize, sizeof(void*)));
    // Entry 0 stays null, which lets index 0 stand for "no class named". tagOf gives -1 for it and
    // for indexes past the end, so one comparison with the wanted tag covers range and kind.
    cls.m_pool.emplace_back();
    auto tagOf = [&](uint32_t index) {
        return index < cls.m_pool.size() && cls.m_pool[index] ? cls.m_pool[index]->m_tag : -1;
    };
    std::vector<uint32_t> classIndexes; // class indexes of member entries, checked once the pool is read
    // Each case appends exactly one entry or throws, so an entry's position in m_pool equals its
    // index in the file. Long and double constants take one index as well.
    for (uint32_t i = 1; i < poolSize; ++i) {
        unsigned char tag = 0;
        s >> tag;
        QXString<char> text;
        switch (tag) {
        case JConstant::kInteger: {
            unsigned int v = 0;
            s >> v;
            auto* entry = new JConstant(tag);
            // Sign-extends to 64 bits: 0xFFFFFFFF is stored as -1, not as 4294967295.
            entry->m_value = uint64_t(int64_t(int32_t(v)));
            cls.m_pool.emplace_back(entry);
            break;
        }
        case JConstant::kFloat:
        case JConstant::kDouble: {
            double v = 0;
            s >> v;
            auto* entry = new JConstant(tag);
            entry->setDouble(v);
            cls.m_pool.emplace_back(entry);
            break;
        }
        case JConstant::kLong: {
            unsigned int high = 0;
            unsigned int low = 0;
            s >> high >> low;
            auto* entry = new JConstant(tag);
            // The high half comes first in the file: high 1 and low 2 give 0x100000002.
            entry->m_value = uint64_t(high) << 32 | low;
            cls.m_pool.emplace_back(entry);
            break;
        }
        case JConstant::kClass: {
            s >> text;
            auto* entry = new JClassConst(tag);
            entry->setName(UniqueString::Get(text));
            cls.m_pool.emplace_back(entry);
            break;
        }
        case JConstant::kString:
            s >> text;
            cls.m_pool.emplace_back(JConstant::newString(scriptstring::fromModifiedUtf8(text)));
            break;
        case JConstant::kFieldRef:
        case JConstant::kMethodRef: {
            s >> text;
            unsigned int classIndex = 0;
            unsigned int descriptorIndex = 0;
            s >> classIndex >> descriptorIndex;
            // The descriptor's text is needed right here, so its entry has to come earlier in the
            // pool. The class index may point forward and is checked after the loop.
            if (descriptorIndex >= i || tagOf(descriptorIndex) != JConstant::kString)
                loaderCorrupt("member descriptor is not an earlier string entry");
            JMemberConst* entry = tag == JConstant::kMethodRef ? new JMethodConst : new JMemberConst(tag);
            entry->setName(UniqueString::Get(text));
            // Until linking, m_slot holds the pool index of the class entry; LoadDependentClasses
            // replaces it with the resolved slot.
            entry->m_slot = classIndex;
            entry->m_descriptor = UniqueString::Get(cls.m_pool[descriptorIndex]->text());
            const char first = entry->m_descriptor->empty() ? '\0' : (*entry->m_descriptor)[0];
            // Only a field whose descriptor starts with D or J is wide: "J" is, "[J" is not,
            // because an array field holds a reference.
            entry->m_wide = tag == JConstant::kFieldRef && (first == 'D' || first == 'J');
            cls.m_pool.emplace_back(entry);
            classIndexes.push_back(classIndex);
            break;
        }
        default:
            loaderCorrupt("unknown pool tag");
        }
    }
    for (uint32_t index : classIndexes)
        if (index != 0 && tagOf(index) != JConstant::kClass)
            loaderCorrupt("member entry names no class entry");

    s >> word; // class access flags
    unsigned int thisIndex = 0;
    s >> thisIndex;
    if (tagOf(thisIndex) != JConstant::kClass)
        loaderCorrupt("this class is no class entry");
    auto* thisEntry = static_cast<JClassConst*>(cls.m_pool[thisIndex].get());
    // Interned names make the pointer comparison enough. With no name set beforehand, the class
    // takes whatever name the file gives.
    if (cls.m_className != nullptr && thisEntry->name() != cls.m_className)
        loaderCorrupt("the file holds another class");
    cls.m_className = thisEntry->name();
    thisEntry->m_class = &cls;

    unsigned int superIndex = 0;
    s >> superIndex;
    if (superIndex != 0) {
        if (tagOf(superIndex) != JConstant::kClass)
            loaderCorrupt("super class is no class entry");
        auto* superEntry = static_cast<JClassConst*>(cls.m_pool[superIndex].get());
        // The entry has a class already when the super index is the same as this class's index,
        // since that entry was filled just above; the next check then refuses it. Otherwise
        // loadSuper runs here, because the field slots below build on the super class's finished
        // size.
        JClass* super = superEntry->m_class != nullptr ? superEntry->m_class : loadSuper(superEntry->name());
        if (super == &cls)
            loaderCorrupt("the class is its own super class");
        if (super == nullptr)
            throw IException(static_cast<IException::Code>(0x2002),
                             "Super class not found: " + *superEntry->name());
        superEntry->m_class = super;
        cls.m_super = super;
    }

    s >> word; // reserved count
    unsigned int fieldCount = 0;
    s >> fieldCount;
    loaderExpectRoom(s, fieldCount, 3, "more fields than the file holds");
    cls.m_fields.clear();
    cls.m_fields.reserve(Storage::reserveFor(fieldCount, sizeof(JField)));
    // Instance slots continue after those of the super class, while static slots start at 0 in
    // each class. With 3 inherited words, a one-word, a two-word and a one-word field get slots 3,
    // 4 and 6, and m_instanceWords becomes 7.
    uint64_t instanceSlot = cls.m_super != nullptr ? cls.m_super->m_instanceWords : 0;
    uint64_t staticSlot = 0;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        JField field;
        unsigned int ref = 0;
        unsigned char type = 0;
        s >> field.m_flags >> ref >> type;
        if (tagOf(ref) != JConstant::kFieldRef)
            loaderCorrupt("field record names no field entry");
        if (type < 3 || type > 11)
            loaderCorrupt("unknown field type code");
        // All three bits of the mask must be set for a value to follow. It has to be consumed in
        // the exact form its type was written in, or the next field record would start at the
        // wrong byte.
        if ((field.m_flags & 0x80028) == 0x80028) { // a constant value, read and dropped
            if (type == 6) {
                float f;
                s >> f;
            } else if (type == 7) {
                double d;
                s >> d;
            } else if (type == 11) {
                unsigned int a, b;
                s >> a >> b;
            } else {
                int v;
                s >> v;
            }
        }
        auto* entry = static_cast<JMemberConst*>(cls.m_pool[ref].get());
        entry->m_class = &cls;
        field.m_type = type;
        field.m_fieldName = entry->name();
        field.m_descriptor = entry->m_descriptor;
        uint64_t& counter = (field.m_flags & JField::kStatic) ? staticSlot : instanceSlot;
        field.m_slot = static_cast<uint32_t>(counter);
        counter += JField::isWide(type) ? 2 : 1;
        if (counter > 0xFFFF)
            loaderCorrupt("too many field slots");
        cls.m_fields.push_back(field);
    }
    cls.m_fieldCount = static_cast<uint32_t>(cls.m_fields.size());
    cls.m_instanceWords = static_cast<uint32_t>(instanceSlot);
    // Four bytes for each static slot, so a wide field has eight. A class without static fields
    // asks for nothing.
    if (staticSlot != 0)
        cls.allocate(static_cast<uint32_t>(staticSlot), static_cast<uint32_t>(staticSlot * 4));

    unsigned int methodCount = 0;
    s >> methodCount;
    // A record holds six numbers of at least one byte each; a native method has no code after them.
    loaderExpectRoom(s, methodCount, 6, "more methods than the file holds");
    cls.m_methods.clear();
    cls.m_methods.reserve(Storage::reserveFor(methodCount, sizeof(JMethod)));
    for (uint32_t i = 0; i < methodCount; ++i) {
        JMethod method;
        unsigned int ref = 0;
        unsigned int codeLength = 0;
        s >> method.m_flags >> ref >> method.m_maxStack >> method.m_maxLocals >> method.m_argWords >>
            codeLength;
        if (tagOf(ref) != JConstant::kMethodRef)
            loaderCorrupt("method record names no method entry");
        if (method.m_maxStack > 0xFFFF || method.m_maxLocals > 0xFFFF || method.m_argWords > 0xFFFF)
            loaderCorrupt("stack, local or argument count above 65535");
        loaderExpectRoom(s, codeLength, 1, "code longer than the file");
        if (codeLength > 0xFFFF)
            loaderCorrupt("code longer than 65535 bytes");
        auto* entry = static_cast<JMethodConst*>(cls.m_pool[ref].get());
        entry->m_class = &cls;
        method.m_methodName = entry->name();
        method.m_signature = entry->m_descriptor;
        method.m_class = &cls;
        // The name alone decides; the signature is not looked at.
        if (*method.m_methodName == "finalize")
            cls.m_flags |= JClass::kHasFinalize;
        if (method.m_argWords > method.m_maxLocals) {
            if (*method.m_methodName == "<init>")
                QX_LOG(
                    AppLog::kError, "Script", "JClassLoader", "LoadClassFile",
                    "Static ctor found in class '"
                        << *cls.m_className
                        << "'. This should still run fine, but static ctors aren't supported by the compiler "
                           "anymore.");
            else
                QX_LOG(AppLog::kError, "Script", "JClassLoader", "LoadClassFile",
                       "Internal error, parameter count doesn't match method local count in method: "
                           << *method.m_methodName);
        }
        // A length of 0 means a method without code: nothing is allocated or read for it.
        if (codeLength != 0)
            s.ReadRaw(method.allocateCode(codeLength), codeLength);
        uint32_t resultWords = 0;
        ClassVerifier::SignatureWords(*method.m_signature, resultWords);
        // The verifier is given the code in class-file order, so this must stay ahead of
        // SwapBytes, which changes operands and opcodes in place.
        ClassVerifier::VerifyMethod(cls, method);
        if (method.m_code != nullptr)
            SwapBytes(method.m_code, method.m_codeLength);
        cls.m_methods.push_back(method);
    }
    for (JMethod& method : cls.m_methods)
        method.m_class = &cls;
    cls.m_methodCount = static_cast<uint32_t>(cls.m_methods.size());
    // Comes after the loop because appending can move the method records, and after the super
    // class has been set.
    cls.BuildMethodTable();
    s >> word; // trailing word
    if (word == 1)
        readLineTable(s, cls);
}

JClass* JClassLoader::LoadClassFile(const QXString<char>* name, const ClsVerList& versions) {
    if (name == nullptr)
        return nullptr;
    // This also returns a class that is only partly read; the super class callback in
    // readClassFile therefore looks at m_reading before it calls here.
    if (JClass* known = FindClass(name))
        return known;
    if (!name->empty() && (*name)[0] == '[') {
        // An array class has no file. Its entry is made on the spot with Object as super class,
        // and its pool stays empty.
        JClass& cls = m_classes.try_emplace(name).first->second;
        cls.m_flags |= JClass::kArrayClass;
        cls.m_className = name;
        cls.m_super = LoadClassFile(
            m_objectName != nullptr ? m_objectName : UniqueString::Get("kex.lang.Object"), versions);
        return &cls;
    }

    FileVer file;
    if (NetApp::sm_usePackFiles) {
        file = FileVer(QXString<char>(KeyAssetFile::CLASSPATH) + *name + ".qxcls", 0, 0);
    } else {
        bool found = false;
        const uint32_t revision = versions.LookupClassVersion(name, found);
        KeyAssetFile::BuildFileVer(*name, revision, KeyAssetFile::kScriptClass, file);
    }
    // Tested only now because the log line needs the file name built above. Array names, which
    // would fail this test, have already been handled.
    if (!IsClassFileName(*name)) {
        QX_LOG(AppLog::kError, "Script", "JClassLoader", "LoadClassFile",
               "Couldn't load missing class file " << file.name);
        return nullptr;
    }

    // A cached class file that does not read is fetched again once (a damaged cache), then read anew.
    bool damaged = false;
    JClass* loaded = readClassFile(name, file, versions, damaged);
    // At most one second attempt, and only for a file that was there but did not read and has a
    // nonzero revision. The first attempt erased its map entry, so the second starts with a fresh
    // class.
    if (loaded == nullptr && damaged && file.revision != 0 &&
        AssetStoreMgr::RefetchDamaged(file, QXString<char>("default")))
        loaded = readClassFile(name, file, versions, damaged);
    if (loaded == nullptr)
        tellOfDamage(file.name);
    return loaded;
}

void JClassLoader::tellOfDamage(const QXString<char>& file) {
    // A class missing because a file of this computer was found damaged while the server that would mend it
    // cannot be asked: the scene would run without its script (a login form whose button does nothing), so
    // the learner is told the true cause, once a run.
    static std::atomic<bool> told{false};
    const QXString<char> damage = AssetStoreReport::damageMessage();
    // The exchange stands last so that the flag is used up only when there is something to tell.
    // It also lets just one of several threads through.
    if (damage.empty() || !AssetStoreReport::searchPath().networkIsTheCause() || told.exchange(true))
        return;
    QX_LOG(AppLog::kError, "Script", "JClassLoader", "LoadClassFile",
           "The class file " << file << " is missing: " << damage);
    OS_MessageBox("A file of this computer is damaged", "The scripts of this scene cannot be read. " + damage,
                  1);
}

JClass* JClassLoader::readClassFile(const QXString<char>* name, const FileVer& file,
                                    const ClsVerList& versions, bool& damaged) {
    damaged = false;
    // The entry is made before reading because methods and pool entries store the address of the
    // class, which must be its final one.
    JClass& cls = m_classes.try_emplace(name).first->second;
    cls.m_className = name;
    m_reading.insert(name);
    bool opened = false;
    try {
        ResStorage stream(file, false);
        // An empty file counts as missing, not damaged: the throw comes before opened is set, so
        // no new fetch is asked for.
        if (stream.Size() == 0)
            throw IException(static_cast<IException::Code>(0x1000), file.name);
        opened = true;
        const uint32_t magic = stream.ReadSig();
        if (magic != kMagic) {
            QX_LOG(AppLog::kCritical, "Script", "JClassLoader", "LoadClassFile",
                   "Couldn't load corrupt class file " << file.name << " version " << file.revision
                                                       << ", because filesig = " << loaderHex(magic));
            eraseClass(name);
            damaged = true;
            return nullptr;
        }
        const uint32_t format = stream.ReadSig();
        // Another format version leaves damaged false: the signature was right, so the file is not
        // fetched again.
        if (format != kFormatVersion) {
            QX_LOG(AppLog::kError, "Script", "JClassLoader", "LoadClassFile",
                   "Couldn't load class file " << file.name << " version " << file.revision
                                               << ", because class version = " << loaderHex(format));
            eraseClass(name);
            return nullptr;
        }
        ReadClass(stream, cls, [&](const QXString<char>* superName) -> JClass* {
            // If A extends B and B extends A, reading A loads B, whose super class A is still in
            // the set. B's read fails and yields null, and A then fails with "Super class not
            // found". Without this test A would get its own unfinished class as an ancestor.
            if (m_reading.count(superName) != 0)
                loaderCorrupt("the super class chain loops");
            return LoadClassFile(superName, versions);
        });
    } catch (const IException& e) {
        // An exception after the file was opened marks it as damaged, and that includes a super
        // class that could not be loaded.
        damaged = opened;
        if (opened)
            QX_LOG(AppLog::kError, "Script", "JClassLoader", "LoadClassFile",
                   "Couldn't load corrupt class file " << file.name << " version " << file.revision
                                                       << ", Caught " << e.toString());
        else
            QX_LOG(AppLog::kError, "Script", "JClassLoader", "LoadClassFile",
                   "Couldn't load missing class file " << file.name);
        eraseClass(name);
        return nullptr;
    }
    m_reading.erase(name);
    // Matches only once InitStringClass has set the names; before that they are null and no name
    // equals them.
    if (m_objectClass == nullptr && name == m_objectName)
        m_objectClass = &cls;
    if (m_stringClass == nullptr && name == m_stringName)
        m_stringClass = &cls;
    return &cls;
}

void JClassLoader::LoadDependentClasses(JClass* cls, const ClsVerList& versions) {
    if (cls == nullptr || (cls->m_flags & JClass::kLinked) != 0)
        return;
    // Set before the recursion, so classes that name each other do not recurse for ever. It also
    // keeps the passes below from running twice, which would take a resolved m_slot for a pool
    // index.
    cls->m_flags |= JClass::kLinked;
    // The super class goes first, so its static initialiser has run before this one, except where
    // the classes refer to each other in a circle.
    LoadDependentClasses(cls->m_super, versions);
    // Class entries are filled in a pass of their own, since the member passes below look up their
    // targets through them and an entry may sit anywhere in the pool. A class that fails to load
    // leaves null here.
    for (size_t i = 1; i < cls->m_pool.size(); ++i) {
        JConstant* entry = cls->m_pool[i].get();
        if (entry->m_tag != JConstant::kClass)
            continue;
        auto* classEntry = static_cast<JClassConst*>(entry);
        classEntry->m_class = LoadClassFile(classEntry->name(), versions);
        LoadDependentClasses(classEntry->m_class, versions);
    }
    // Index 0 means the member belongs to this class itself. Other indexes were checked by
    // ReadClass to name a class entry, so the cast holds. It must be called before m_slot is
    // overwritten.
    auto targetOf = [&](const JMemberConst* member) -> JClass* {
        const uint64_t index = member->m_slot;
        if (index == 0)
            return cls;
        return static_cast<JClassConst*>(cls->m_pool[index].get())->m_class;
    };
    bool logged = false;
    for (size_t i = 1; i < cls->m_pool.size(); ++i) {
        JConstant* entry = cls->m_pool[i].get();
        if (entry->m_tag != JConstant::kMethodRef)
            continue;
        auto* method = static_cast<JMethodConst*>(entry);
        JClass* target = targetOf(method);
        method->m_class = target;
        if (target == nullptr) {
            // Left unresolved: the call fails when it is made, naming the class.
            method->m_slot = JMemberConst::kNoSlot;
            if (!logged)
                QX_LOG(AppLog::kError, "Script", "JClassLoader", "LoadDependentClasses",
                       "Couldn't load class method in " << *cls->m_className);
            logged = true;
            continue;
        }
        const uint32_t slot = target->GetMethodOffset(method->name(), method->m_descriptor);
        // The argument count is taken from the method found in the target; when MethodAt finds
        // none, the entry keeps the count it had.
        method->m_slot = slot;
        if (JMethod* found = target->MethodAt(slot))
            method->m_argWords = found->m_argWords;
    }
    for (size_t i = 1; i < cls->m_pool.size(); ++i) {
        JConstant* entry = cls->m_pool[i].get();
        if (entry->m_tag != JConstant::kFieldRef)
            continue;
        auto* field = static_cast<JMemberConst*>(entry);
        JClass* owner = targetOf(field);
        field->m_class = owner;
        field->m_slot = owner != nullptr ? owner->GetFieldOffset(field->name(), true) : JMemberConst::kNoSlot;
        // m_class is the class the reference names, m_owner the nearest one up the chain that has
        // the field. For a reference to B with the field declared in its super class A, m_class is
        // B and m_owner is A.
        for (JClass* declaring = owner; declaring != nullptr; declaring = declaring->m_super)
            if (declaring->GetField(field->name(), false) != nullptr) {
                field->m_owner = declaring;
                break;
            }
    }
    // Runs last because the initialiser's code uses the pool entries resolved above. With no
    // interpreter set, the class is linked but not initialised.
    if (m_interpreter != nullptr)
        m_interpreter->RunMethod(cls, 0, UniqueString::Get("<clinit>"), UniqueString::Get("V"), {}, false);
}

void JClassLoader::InitStringClass() {
    // A failed load of Object leaves this null, so a later call tries again.
    if (m_objectClass != nullptr)
        return;
    // The names are set before the loads because readClassFile compares against them to recognise
    // the two classes.
    m_stringName = UniqueString::Get("kex.lang.String");
    m_integerName = UniqueString::Get("kex.lang.Integer");
    m_booleanName = UniqueString::Get("kex.lang.Boolean");
    m_characterName = UniqueString::Get("kex.lang.Character");
    m_floatName = UniqueString::Get("kex.lang.Float");
    m_objectName = UniqueString::Get("kex.lang.Object");
    // Either class may be in the map already (a class loaded before this call names them as super class or in
    // its pool): the loads below find it there, and it is recorded all the same.
    const ClsVerList none;
    m_objectClass = LoadClassFile(m_objectName, none);
    if (m_objectClass != nullptr) {
        m_stringClass = LoadClassFile(m_stringName, none);
        LoadDependentClasses(m_stringClass, none);
    }
}

void JClassLoader::MarkDependentClasses(JClass* cls) {
    if (cls == nullptr || (cls->m_flags & JClass::kMarked) != 0)
        return;
    // Set before going deeper, so circular references end at a class already marked.
    cls->m_flags |= JClass::kMarked;
    MarkDependentClasses(cls->m_super);
    // Starts at 1 because entry 0 is null; for an array class with its empty pool the loop does
    // not run.
    for (size_t i = 1; i < cls->m_pool.size(); ++i) {
        const int32_t tag = cls->m_pool[i]->m_tag;
        // Member entries are read through JClassConst as well, so their type has to keep deriving
        // from it.
        if (tag == JConstant::kClass || tag == JConstant::kMethodRef || tag == JConstant::kFieldRef)
            MarkDependentClasses(static_cast<JClassConst*>(cls->m_pool[i].get())->m_class);
    }
}

void JClassLoader::Collect(const JReference* handles, uint32_t count) {
    // The roots are the classes of the handles, then String and Object, which the loader itself
    // points to. Handles without a class are skipped by the null test in MarkDependentClasses.
    for (uint32_t i = 0; i < count; ++i)
        MarkDependentClasses(handles[i].m_class);
    MarkDependentClasses(m_stringClass);
    MarkDependentClasses(m_objectClass);
    // All marking is finished before the first erase. Whatever a surviving class reaches is marked
    // too, so no survivor is left pointing at a destroyed class.
    for (auto it = m_classes.begin(); it != m_classes.end();) {
        if ((it->second.m_flags & JClass::kMarked) != 0) {
            // The mark is taken off again for the next run; left on, it would keep the class and
            // stop the walk before the classes it refers to.
            it->second.m_flags &= ~JClass::kMarked;
            ++it;
        } else {
            it = m_classes.erase(it);
        }
    }
}

void JClassLoader::Kill() {
    // Every class pointer handed out earlier is dead after this line. m_objectClass must be null
    // before the last call, or InitStringClass would return at once and leave the map empty. The
    // interned names and the interpreter pointer are kept.
    m_classes.clear();
    m_reading.clear();
    m_objectClass = nullptr;
    m_stringClass = nullptr;
    InitStringClass();
}
