// JClassLoader: finds a class's ".qxcls" file through the asset store chain, reads and checks it into the
// class model, rewrites method code for the interpreter (operands in machine order, four fused opcodes),
// links the class's pool against the classes it names, runs static initialisers, and drops classes that no
// live object uses any more. Every failure of LoadClassFile ends in a null result, one log line and no map
// entry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>

#include "Interp/Classes/JClass.h"
#include "Res/Assets/ClassVersion.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"

class Interpreter;
class Storage;

class JClassLoader {
public:
    JClassLoader();
    virtual ~JClassLoader();
    JClassLoader(const JClassLoader&) = delete;
    JClassLoader& operator=(const JClassLoader&) = delete;

    // Private opcodes the rewrite produces.
    static constexpr uint8_t kDivByLocalN = 0xE5;
    static constexpr uint8_t kDivByLocal = 0xE6;
    static constexpr uint8_t kIncLoadN = 0xFE;
    static constexpr uint8_t kIncLoad = 0xFF;

    static constexpr uint32_t kMagic = 0xCAFEB0EF;
    static constexpr uint32_t kFormatVersion = 0x0003002D;
    static constexpr uint32_t kMaxNameLength = 255;

    // The loaded (or being built) class of that interned name, loading it when needed; null on failure.
    JClass* LoadClassFile(const QXString<char>* name, const ClsVerList& versions);
    // Loads what the class's pool names, resolves its references and runs its static initialiser, once.
    void LoadDependentClasses(JClass* cls, const ClsVerList& versions);
    // Loads Object and String (String linked) unless Object is already there.
    void InitStringClass();
    // Drops every class that neither a handle-table entry's class nor Object or String reaches.
    void Collect(const struct JReference* handles, uint32_t count);
    // Destroys every class and loads Object and String again.
    void Kill();

    // Rewrites method code in place from class-file order for the interpreter.
    static void SwapBytes(uint8_t* code, uint32_t length);
    // Whether `name` may become an asset name: dotted identifiers, at most 255 bytes.
    static bool IsClassFileName(const QXString<char>& name);
    // Reads a class file (after its signature and format version) into `cls`; `loadSuper` gives the super
    // class by name or null. Throws IException when the file is damaged.
    static void ReadClass(Storage& s, JClass& cls,
                          const std::function<JClass*(const QXString<char>*)>& loadSuper);

    // The class of that interned name when loaded, else null.
    JClass* FindClass(const QXString<char>* name) const;
    const std::map<const QXString<char>*, JClass, std::less<>>& classes() const noexcept { return m_classes; }

    JClass* m_stringClass = nullptr;
    JClass* m_objectClass = nullptr;
    const QXString<char>* m_stringName = nullptr;
    const QXString<char>* m_integerName = nullptr;
    const QXString<char>* m_booleanName = nullptr;
    const QXString<char>* m_characterName = nullptr;
    const QXString<char>* m_floatName = nullptr;
    const QXString<char>* m_objectName = nullptr;
    Interpreter* m_interpreter = nullptr;

private:
    // One read of a class file; `damaged`: the file was there but did not read as a class.
    // Tells the learner (a box, once a run) and the log when a class is missing because a file of this
    // computer was found damaged and the server that would mend it cannot be asked.
    static void tellOfDamage(const QXString<char>& file);
    JClass* readClassFile(const QXString<char>* name, const FileVer& file, const ClsVerList& versions,
                          bool& damaged);
    void MarkDependentClasses(JClass* cls);
    void eraseClass(const QXString<char>* name);

    std::map<const QXString<char>*, JClass, std::less<>> m_classes;
    // Classes whose file is being read: a super chain that reaches one of them loops.
    std::set<const QXString<char>*> m_reading;
};
