// KeyAssetFile: the stream through which compiled scene and asset-bag files (and their source forms) are read
// and written. Over a stream being read it reads and checks the whole block of header tables at construction;
// over a stream being written it starts with empty tables that the writer fills (Register...) and writes with
// WriteTables before the body. The body then passes through this stream to the wrapped one. The class also
// owns the path rules of asset files (BuildFileVer) and the runtime format versions of this runtime and of
// the server.
//
// Every count read from a header is checked against what the wrapped stream still holds before anything is
// read for it; indexes out of range give the empty string or an empty FileVer, never an access outside a
// table.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Res/Assets/ClassVersion.h"
#include "Res/Assets/ProjBagVer.h"
#include "Utils/Files/FileVer.h"
#include "Utils/Storage/Storage.h"
#include "Utils/Text/UniqueString.h"

class KeyAssetFile : public Storage {
public:
    enum supportedType : int32_t {
        kFileBase = 0,
        kSceneRuntime = 1,
        kAssetBagRuntime = 2,
        kSceneSource = 3,
        kAssetBagSource = 4,
        kScriptClass = 5,
    };

    struct NodeRef {
        const QXString<char>* name = nullptr;
        uint32_t flags = 1;
    };

    static constexpr uint32_t UNDEFINED_DEPENDS_INDEX = 0xFFFFFFFF;
    static constexpr uint32_t kRuntimeFormatVersion = 0x90044;
    static constexpr const char* CLASSPATH = "classes\\";
    // The project folder of source files; set once at start-up from "ProjDir".
    static QXString<char> m_projDir;

    // Reads the header when `wrapped` is being read (throws IException on a bad signature or version).
    KeyAssetFile(Storage& wrapped, unsigned revision, supportedType type, bool unused = false);
    ~KeyAssetFile() override;

    void InitializeRead();
    void WriteTables();
    // Empties the FileVer table and the project/bag map and resets the string table to the empty string.
    void ClearTables();

    // Registration (writers).
    void RegisterString(const QXString<char>* str) { m_strings.RegisterString(str); }
    void RegisterFileVer(const FileVer& ver) { m_fileVers.addOrUpdateEntry(ver); }
    void RegisterClasses(const ClsVerList& classes);
    void RegisterNodeRef(const QXString<char>* name, bool first, bool second);
    void RegisterSubkeys(const std::list<QXString<char>>& keys) { m_subkeys = keys; }
    void RegisterDependencies(const QXString<char>& project, const FileVerRegistry& dependencies);
    void RegisterProjBag(const QXString<char>* project, const QXString<char>* bag, const QXString<char>* key,
                         uint32_t version, const QXString<char>* mapKey);

    // Lookups (readers).
    const QXString<char>* GetString(uint32_t index) const;
    uint32_t GetStringID(const QXString<char>* str) const { return m_strings.GetID(str); }
    uint32_t GetFileVerID(const FileVer& ver) const;
    FileVer GetFileVer(uint32_t index) const;
    void GetSubkeys(std::list<QXString<char>>& out) const { out = m_subkeys; }
    void GetKeys(std::list<QXString<char>>& out) const;
    void BuildDependencyList(FileVerRegistry& out, const QXString<char>& project);
    void GetProjBags(ProjectBagVersionList& out, const QXString<char>* key) const;

    uint32_t formatVersion() const noexcept { return m_formatVersion; }
    uint32_t revision() const noexcept { return m_revision; }
    const ClsVerList& classes() const noexcept { return m_classes; }
    const std::vector<NodeRef>& nodeRefs() const noexcept { return m_nodeRefs; }
    const FileVerRegistry& fileVers() const noexcept { return m_fileVers; }
    const PbvMap& projBags() const noexcept { return m_pbvMap; }
    const std::map<QXString<char>, std::vector<int32_t>>& dependencies() const noexcept { return m_depends; }
    uint32_t stringCount() const noexcept { return m_strings.size(); }
    // The string table itself: writers of the body number their strings in it, readers look them up.
    IUniqueStringTable& stringTable() noexcept { return m_strings; }
    const IUniqueStringTable& stringTable() const noexcept { return m_strings; }

    // The body passes through to the wrapped stream.
    void Write(const void* data, unsigned int length) override;
    void Read(void* buffer, unsigned int length) override;
    uint32_t Size() override;
    uint32_t Tell() override;
    // Throws IException 7169 "KeyAssetFile::Seek() not implemented".
    bool Seek(long offset, IFile::SeekPos from) override;
    bool CanSeek() override;
    uint64_t Remaining() override;

    static uint32_t GetRuntimeFormatVersion() { return kRuntimeFormatVersion; }
    // The expected signature of a type; 0 (no check) above 5.
    static uint32_t signatureOf(supportedType type);
    // The path of an asset of `type` named `name`, with `revision`, into `out` (name untouched above type 5).
    static void BuildFileVer(const QXString<char>& name, uint32_t revision, supportedType type, FileVer& out);
    // "<name>_22k.wav.pcm" (any case) becomes "<name>.wav.pcm": true; anything else is left: false.
    static bool convertFileVer(FileVer& ver);
    // Splits "project.asset" (the asset cut at a "(" after the last "."); false without a ".".
    static bool projNameFromString(const QXString<char>& text, const QXString<char>*& project,
                                   const QXString<char>*& asset);

    static uint32_t getServerRTFormatVersion();
    static void setServerRTFormatVersion(uint32_t version, bool notify);
    // Asks the server (IResSuper) for its published version; with `background`, on the "pool" policy.
    static void checkServerRTFormatVersion(bool background, bool notify);

private:
    static void postVersionMismatch();
    uint32_t readCount(const char* what);

    Storage& m_wrapped;
    uint32_t m_signature;
    uint32_t m_formatVersion = kRuntimeFormatVersion;
    uint32_t m_revision;
    IUniqueStringTable m_strings;
    ClsVerList m_classes;
    std::map<QXString<char>, std::vector<int32_t>> m_depends;
    std::list<QXString<char>> m_subkeys;
    FileVerRegistry m_fileVers;
    PbvMap m_pbvMap;
    std::vector<NodeRef> m_nodeRefs;
    supportedType m_type;

    static std::atomic<uint32_t> sm_serverRTFormatVersion;
};
