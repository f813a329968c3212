/*
 * Reads and writes the header tables that precede the body of a compiled asset file, builds asset
 * paths and tracks the runtime format version the server publishes. When reading, construction
 * parses all tables, and lookups then turn the stored numbers into strings and file versions. When
 * writing, the Register methods fill the same tables and WriteTables emits them in the order
 * InitializeRead expects. Most tables refer to strings by number, so the string table comes before
 * them and its numbering must not shift. Body bytes are simply forwarded to the wrapped stream.
 */
#include "Res/Assets/KeyAssetFile.h"

#include <strings.h>

#include <cstdio>

#include "Res/Client/IResSuper.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Threads/FuncHandle.h"
#include "Utils/Threads/IThreadMessage.h"
#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPolicy.h"
#include "Utils/Threads/Work.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/VDictionary.h"

QXString<char> KeyAssetFile::m_projDir;
// Starts at this runtime's own version, so nothing counts as a mismatch until a server has
// answered. It is atomic because the check can run on a pool thread while others read the value.
std::atomic<uint32_t> KeyAssetFile::sm_serverRTFormatVersion{KeyAssetFile::kRuntimeFormatVersion};

namespace {

// The signature, format version and revision are big-endian whatever the host's byte order: bytes
// 00 09 00 44 give 0x90044. The fields after them use the wrapped stream's own operators instead.
uint32_t readBigEndian32(Storage& s) {
    unsigned char b[4];
    s.Read(b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void writeBigEndian32(Storage& s, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    s.Write(b, 4);
}

QXString<char> hexOfSignature(uint32_t v) {
    char text[16];
    // The minimum width of 1 adds no padding, so 0 prints as "0x0". The longest result, "0x" with
    // eight digits and the terminator, takes 11 of the 16 bytes.
    std::snprintf(text, sizeof text, "0x%0*llx", 1, static_cast<unsigned long long>(v));
    return text;
}

QXString<char> withDotsAsSeparators(const QXString<char>& name) {
    QXString<char> out = name;
    for (char& c : out)
        if (c == '.')
            c = '\\';
    return out;
}

} // namespace

// The wrapped stream is held by reference and must outlive this object. Its write mode decides the
// direction; when reading, the `revision` argument is replaced by the one in the header.
KeyAssetFile::KeyAssetFile(Storage& wrapped, unsigned revision, supportedType type, bool)
    : Storage(wrapped.m_writeMode, true), m_wrapped(wrapped), m_signature(signatureOf(type)),
      m_revision(revision), m_type(type) {
    // String number 0 must be the empty string in both directions; GetString also relies on the
    // table never being empty.
    m_strings.RegisterString(UniqueString::GetEmpty());
    if (!m_wrapped.m_writeMode)
        InitializeRead();
}

KeyAssetFile::~KeyAssetFile() = default;

uint32_t KeyAssetFile::signatureOf(supportedType type) {
    // Runtime and source forms share a signature, so a matching signature does not tell which of
    // the two a file holds.
    switch (type) {
    case kFileBase:
        return 0x43484152; // "CHAR"
    case kSceneRuntime:
    case kSceneSource:
        return 0x5343454E; // "SCEN"
    case kAssetBagRuntime:
    case kAssetBagSource:
        return 0x41534247; // "ASBG"
    case kScriptClass:
        return 0xCAFEB0EF;
    }
    return 0;
}

uint32_t KeyAssetFile::readCount(const char* what) {
    uint32_t count = 0;
    m_wrapped >> count;
    // Every entry takes at least one byte, so a count above what remains cannot be real.
    const uint64_t remaining = m_wrapped.Remaining();
    // A stream that cannot tell its remaining size skips this check. Otherwise a count of 500 with
    // 40 bytes left throws here, before the caller starts its loop.
    if (remaining != kUnknownRemaining && count > remaining) {
        StringStream text;
        text << "KeyAssetFile: " << what << " count " << count << " exceeds the " << remaining
             << " bytes that remain";
        throw IException(IException::kFileHeader, text.str());
    }
    return count;
}

// Only posts the message; a caller that cannot go on must throw by itself, as InitializeRead does.
void KeyAssetFile::postVersionMismatch() {
    VDictionary parameter;
    parameter["message"] = IVariant("Runtime is wrong version.");
    parameter["priority"] = IVariant(0);
    IThreadMessage::Post("Runtime", "VersionMismatch", IVariant(parameter));
}

// The read order is the file layout and must change together with WriteTables. An exception part
// way leaves the tables partly filled.
void KeyAssetFile::InitializeRead() {
    const uint32_t signature = readBigEndian32(m_wrapped);
    if (m_signature != 0 && signature != m_signature)
        throw IException(IException::kFileSignature,
                         "File Signature is wrong version. Expected: " + hexOfSignature(m_signature) +
                             ", Got: " + hexOfSignature(signature));
    m_formatVersion = readBigEndian32(m_wrapped);
    // Only versions from 0xA0000 up are refused; 0x90044 and older ones pass, and later steps
    // adapt to them. The message is posted first because the throw leaves the method.
    if (m_formatVersion > 0x9FFFF) {
        postVersionMismatch();
        throw IException(IException::kRuntimeVersion, "Runtime is wrong version.");
    }
    m_revision = readBigEndian32(m_wrapped);

    m_strings.clear();
    // Clearing also removed the empty string, which has to be back as number 0 before any entry is
    // added.
    m_strings.RegisterString(UniqueString::GetEmpty());
    for (uint32_t i = 0, n = readCount("string"); i < n; ++i) {
        QXString<char> text;
        m_wrapped >> text;
        // Names are C strings everywhere else: one holding a NUL byte would be cut where it is used.
        if (text.find('\0') != QXString<char>::npos)
            throw IException(IException::kFileHeader, "String table entry holds a NUL byte");
        // The table starts with the empty string that number 0 already stands for; every later entry keeps
        // its place, also one repeating an earlier entry, so that the numbers after it stay right.
        if (i == 0 && text.empty())
            m_strings.RegisterString(UniqueString::GetEmpty());
        else
            m_strings.AppendString(UniqueString::Get(text));
    }

    for (uint32_t i = 0, n = readCount("FileVer"); i < n; ++i) {
        FileVer ver;
        m_wrapped >> ver.name >> ver.revision;
        m_fileVers.addOrUpdateEntry(ver);
    }

    m_classes.clear();
    for (uint32_t i = 0, n = readCount("class"); i < n; ++i) {
        uint32_t nameIndex = 0, version = 0;
        bool isClass = true;
        m_wrapped >> nameIndex >> version;
        // The flag exists in the file only from version 0x90000 on. For older files reading it
        // would swallow the first byte of the next field, so their entries keep the default of
        // true.
        if (m_formatVersion > 0x8FFFF)
            m_wrapped >> isClass;
        m_classes.emplace_back(GetString(nameIndex), version, isClass);
    }
    // Duplicates go only after the whole table is read, so each stored entry is still consumed
    // from the stream.
    m_classes.RemoveDuplicateClasses();

    m_subkeys.clear();
    for (uint32_t i = 0, n = readCount("sub-key"); i < n; ++i) {
        QXString<char> key;
        m_wrapped >> key;
        m_subkeys.push_back(key);
    }

    for (uint32_t i = 0, n = readCount("project"); i < n; ++i) {
        QXString<char> project;
        m_wrapped >> project;
        std::vector<int32_t> indexes;
        for (uint32_t j = 0, m = readCount("dependency"); j < m; ++j) {
            int32_t index = 0;
            m_wrapped >> index;
            indexes.push_back(index);
        }
        // Dependencies stay plain indexes into the FileVer table, resolved later by
        // BuildDependencyList. A project that appears twice keeps its last list.
        m_depends[project] = std::move(indexes);
    }

    const uint32_t total = readCount("project/bag entry");
    uint32_t read = 0;
    // `total` counts entries, not groups, so progress is made by group size: a total of 5 may
    // arrive as a group of 2 and a group of 3, in two passes.
    while (read < total) {
        uint32_t keyIndex = 0;
        m_wrapped >> keyIndex;
        const uint32_t groupSize = readCount("project/bag group");
        for (uint32_t j = 0; j < groupSize; ++j) {
            uint32_t project = 0, bag = 0, version = 0;
            m_wrapped >> project >> bag >> version;
            ProjBagVer pbv(GetString(project), GetString(bag), version);
            for (uint32_t k = 0, keys = readCount("project/bag key"); k < keys; ++k) {
                uint32_t keyName = 0;
                m_wrapped >> keyName;
                // The key is stored as text rather than as a number, which is why WriteTables has
                // to look up its pooled string again.
                pbv.AddKey(*GetString(keyName));
            }
            m_pbvMap.AddPbv(GetString(keyIndex), pbv);
        }
        read += groupSize;
    }

    m_nodeRefs.clear();
    for (uint32_t i = 0, n = readCount("node reference"); i < n; ++i) {
        NodeRef ref;
        uint32_t nameIndex = 0;
        m_wrapped >> nameIndex >> ref.flags;
        ref.name = GetString(nameIndex);
        m_nodeRefs.push_back(ref);
    }
}

// Every name used by the tables must already be registered, since the string table is written
// first and later sections only ask for numbers. The version written is this runtime's constant,
// not the m_formatVersion of a file read earlier.
void KeyAssetFile::WriteTables() {
    writeBigEndian32(m_wrapped, m_signature);
    writeBigEndian32(m_wrapped, kRuntimeFormatVersion);
    writeBigEndian32(m_wrapped, m_revision);

    m_wrapped << m_strings.size();
    for (const QXString<char>* str : m_strings.strings())
        m_wrapped << *str;

    std::vector<FileVer> vers;
    m_fileVers.copyTo(vers);
    // The count is taken from the copied vector, so it agrees with the entries written after it.
    m_wrapped << static_cast<uint32_t>(vers.size());
    for (const FileVer& ver : vers)
        m_wrapped << ver.name << ver.revision;

    m_wrapped << static_cast<uint32_t>(m_classes.size());
    // The class flag needs no version test here, because the version written above is past
    // 0x8FFFF.
    for (const ClassVersion& c : m_classes)
        m_wrapped << m_strings.GetID(c.name) << c.version << c.isClass;

    m_wrapped << static_cast<uint32_t>(m_subkeys.size());
    for (const QXString<char>& key : m_subkeys)
        m_wrapped << key;

    m_wrapped << static_cast<uint32_t>(m_depends.size());
    for (const auto& [project, indexes] : m_depends) {
        m_wrapped << project << static_cast<uint32_t>(indexes.size());
        for (int32_t index : indexes)
            m_wrapped << index;
    }

    // This is the number of entries over all groups, as the reader's loop expects. Entries under
    // keys a, a, b give 3, followed by a group of 2 and a group of 1.
    m_wrapped << static_cast<uint32_t>(m_pbvMap.size());
    for (auto it = m_pbvMap.begin(); it != m_pbvMap.end();) {
        // Entries with equal keys are adjacent, so the upper bound ends the group. The inner loop
        // moves `it` to that bound, which is why the outer loop has no step of its own.
        const auto last = m_pbvMap.upper_bound(it->first);
        m_wrapped << m_strings.GetID(it->first) << static_cast<uint32_t>(std::distance(it, last));
        for (; it != last; ++it) {
            const ProjBagVer& pbv = it->second;
            m_wrapped << m_strings.GetID(pbv.m_project) << m_strings.GetID(pbv.m_bag) << pbv.m_version
                      << static_cast<uint32_t>(pbv.m_keys.size());
            for (const QXString<char>& key : pbv.m_keys)
                m_wrapped << m_strings.GetID(UniqueString::Get(key));
        }
    }

    m_wrapped << static_cast<uint32_t>(m_nodeRefs.size());
    for (const NodeRef& ref : m_nodeRefs)
        m_wrapped << m_strings.GetID(ref.name) << ref.flags;
}

// Classes, sub-keys, dependencies and node references keep their entries; the names they use are
// no longer in the string table until registered again.
void KeyAssetFile::ClearTables() {
    m_fileVers.clear();
    m_pbvMap.clear();
    m_strings.clear();
    m_strings.RegisterString(UniqueString::GetEmpty());
}

void KeyAssetFile::RegisterClasses(const ClsVerList& classes) {
    // The new list replaces the old one, but strings registered for the old one stay, so numbers
    // already given out remain valid.
    m_classes = classes;
    for (const ClassVersion& c : m_classes)
        m_strings.RegisterString(c.name);
}

void KeyAssetFile::RegisterNodeRef(const QXString<char>* name, bool first, bool second) {
    m_strings.RegisterString(name);
    // Bit 0 is set in every entry, `first` adds 2 and `second` adds 4: first alone gives 3, both
    // give 7.
    m_nodeRefs.push_back(NodeRef{name, 1u + (first ? 2u : 0u) + (second ? 4u : 0u)});
}

void KeyAssetFile::RegisterDependencies(const QXString<char>& project, const FileVerRegistry& dependencies) {
    // The entry is created even when there are no dependencies, so GetKeys still lists the
    // project. Registering a project again replaces its list instead of extending it.
    std::vector<int32_t>& list = m_depends[project];
    list.clear();
    std::vector<FileVer> vers;
    dependencies.copyTo(vers);
    for (const FileVer& ver : vers) {
        // The version must be in the table before its index is asked for; otherwise the lookup
        // would give UNDEFINED_DEPENDS_INDEX.
        m_fileVers.addOrUpdateEntry(ver);
        list.push_back(static_cast<int32_t>(GetFileVerID(ver)));
    }
}

void KeyAssetFile::RegisterProjBag(const QXString<char>* project, const QXString<char>* bag,
                                   const QXString<char>* key, uint32_t version,
                                   const QXString<char>* mapKey) {
    // An incomplete pair is skipped before anything is registered, so it leaves no trace in either
    // table. A null `key` is allowed and gives an entry without keys.
    if (!project || !bag || project->empty() || bag->empty())
        return;
    m_strings.RegisterString(project);
    m_strings.RegisterString(bag);
    if (key)
        m_strings.RegisterString(key);
    m_strings.RegisterString(mapKey);
    ProjBagVer pbv(project, bag, version);
    if (key)
        pbv.AddKey(*key);
    m_pbvMap.AddPbv(mapKey, pbv);
}

const QXString<char>* KeyAssetFile::GetString(uint32_t index) const {
    const auto& strings = m_strings.strings();
    // With three strings in the table, index 7 falls back to the first one, the empty string.
    return index < strings.size() ? strings[index] : strings.front();
}

uint32_t KeyAssetFile::GetFileVerID(const FileVer& ver) const {
    unsigned int index = 0;
    // The match is by name alone; the revision in `ver` plays no part.
    return m_fileVers.findIndexOf(ver.name, index) ? index : UNDEFINED_DEPENDS_INDEX;
}

FileVer KeyAssetFile::GetFileVer(uint32_t index) const {
    FileVer out;
    m_fileVers.getEntryByIndex(index, out);
    return out;
}

// Appends to `out` without clearing it. The keys are the projects of the dependency table, not the
// sub-keys that GetSubkeys returns.
void KeyAssetFile::GetKeys(std::list<QXString<char>>& out) const {
    for (const auto& [project, indexes] : m_depends)
        out.push_back(project);
}

void KeyAssetFile::BuildDependencyList(FileVerRegistry& out, const QXString<char>& project) {
    if (project.empty()) {
        // Without a project name, a scene file yields its whole FileVer table; other types add
        // nothing.
        if (m_type == kSceneRuntime || m_type == kSceneSource) {
            std::vector<FileVer> vers;
            m_fileVers.copyTo(vers);
            for (const FileVer& ver : vers)
                out.addOrUpdateEntry(ver);
        }
        return;
    }
    // Looking up an unknown project with [] inserts an empty list, so nothing is added to `out`
    // and the method cannot be const.
    for (int32_t index : m_depends[project]) {
        FileVer ver;
        // The undefined index is stored as -1 in the signed list and turns back into 0xFFFFFFFF
        // through the cast. Such entries, and indexes outside the table, are skipped.
        if (static_cast<uint32_t>(index) != UNDEFINED_DEPENDS_INDEX &&
            m_fileVers.getEntryByIndex(static_cast<uint32_t>(index), ver))
            out.addOrUpdateEntry(ver);
    }
}

void KeyAssetFile::GetProjBags(ProjectBagVersionList& out, const QXString<char>* key) const {
    m_pbvMap.GetProjList(out, key);
    // Entries of the class table whose flag is false also name bags, as "project.asset", and add
    // to the result whatever `key` is. Those without a dot are passed over.
    for (const ClassVersion& c : m_classes) {
        const QXString<char>* project = nullptr;
        const QXString<char>* asset = nullptr;
        if (!c.isClass && c.name && projNameFromString(*c.name, project, asset))
            out.AddPbv(ProjBagVer(project, asset, c.version));
    }
}

void KeyAssetFile::Write(const void* data, unsigned int length) {
    m_wrapped.Write(data, length);
}
void KeyAssetFile::Read(void* buffer, unsigned int length) {
    m_wrapped.Read(buffer, length);
}
uint32_t KeyAssetFile::Size() {
    return m_wrapped.Size();
}
uint32_t KeyAssetFile::Tell() {
    return m_wrapped.Tell();
}
bool KeyAssetFile::Seek(long, IFile::SeekPos) {
    throw IException(IException::kUnsupported, "KeyAssetFile::Seek() not implemented");
}
bool KeyAssetFile::CanSeek() {
    // Lets a caller find out beforehand that Seek would throw.
    return false;
}
uint64_t KeyAssetFile::Remaining() {
    return m_wrapped.Remaining();
}

void KeyAssetFile::BuildFileVer(const QXString<char>& name, uint32_t revision, supportedType type,
                                FileVer& out) {
    // Runtime paths start at "QX\" and source paths at m_projDir, which must be set before a
    // source path is built. With the name "Proj.Main", a runtime scene gives "QX\Proj\Main.irt".
    // There is no default case, so an unknown type changes only the revision.
    switch (type) {
    case kFileBase:
        out.name = "QX\\" + withDotsAsSeparators(name);
        break;
    case kSceneRuntime:
        out.name = "QX\\" + withDotsAsSeparators(name) + ".irt";
        break;
    case kAssetBagRuntime:
        out.name = "QX\\" + withDotsAsSeparators(name) + ".iab";
        break;
    case kSceneSource:
        out.name = m_projDir + "\\" + withDotsAsSeparators(name) + ".aut";
        break;
    case kAssetBagSource:
        out.name = m_projDir + "\\" + withDotsAsSeparators(name) + ".aab";
        break;
    case kScriptClass: {
        // Script classes go the other way: the name stays dotted and backslashes become dots, so
        // "a\b" gives "classes\a.b.qxcls".
        QXString<char> dotted = name;
        for (char& c : dotted)
            if (c == '\\')
                c = '.';
        out.name = QXString<char>(CLASSPATH) + dotted + ".qxcls";
        break;
    }
    }
    out.revision = revision;
}

bool KeyAssetFile::convertFileVer(FileVer& ver) {
    if (ver.name.empty()) {
        QX_LOG(AppLog::kWarning, "playAudio", "KeyAssetFile", "convertFileVer",
               "There is an empty audio filename here.");
        return false;
    }
    static const char kSuffix[] = "_22k.wav.pcm";
    // The terminator is left out, giving 12. A name that is nothing but the suffix is not
    // converted, since its base would be empty.
    const size_t suffixLength = sizeof kSuffix - 1;
    if (ver.name.size() <= suffixLength ||
        strcasecmp(ver.name.c_str() + ver.name.size() - suffixLength, kSuffix) != 0)
        return false;
    // For "hit_22K.WAV.pcm", 15 characters long, the first 3 are kept and the result is
    // "hit.wav.pcm"; the new ending is lower case whatever the old one was.
    ver.name = ver.name.substr(0, ver.name.size() - suffixLength) + ".wav.pcm";
    return true;
}

bool KeyAssetFile::projNameFromString(const QXString<char>& text, const QXString<char>*& project,
                                      const QXString<char>*& asset) {
    // "Proj.Bag(1)" has its last dot at 4 and the parenthesis at 8, so the project is "Proj" and
    // the asset is the 3 characters "Bag". Without a dot both outputs are left untouched.
    const size_t dot = text.rfind('.');
    if (dot == QXString<char>::npos)
        return false;
    const size_t paren = text.find('(', dot + 1);
    project = UniqueString::Get(text.substr(0, dot));
    asset = UniqueString::Get(paren == QXString<char>::npos ? text.substr(dot + 1)
                                                            : text.substr(dot + 1, paren - dot - 1));
    return true;
}

uint32_t KeyAssetFile::getServerRTFormatVersion() {
    return sm_serverRTFormatVersion.load();
}

void KeyAssetFile::setServerRTFormatVersion(uint32_t version, bool notify) {
    // The exchange stores and compares in one step, so when several threads report the same new
    // version only one goes on to post. A version first stored with `notify` false is not
    // announced by a later call that repeats it.
    if (sm_serverRTFormatVersion.exchange(version) == version)
        return;
    // Only a newer server counts as a mismatch: 0x90045 posts, while 0x90044 or lower does not.
    if (version > kRuntimeFormatVersion && notify)
        postVersionMismatch();
}

void KeyAssetFile::checkServerRTFormatVersion(bool background, bool notify) {
    if (background) {
        // The work item calls this same method with `background` false, so the question to the
        // server runs on the pool and the caller returns without waiting for it.
        auto* work = new IBackgroundWork(
            new FuncHandleGA2<void, bool, bool>(&KeyAssetFile::checkServerRTFormatVersion, false, notify),
            "checkServerRTFormatVersion");
        ThreadManager::GetThreadPolicy("pool")->submit(work);
        return;
    }
    try {
        // If the question throws, the setter is never reached and the version known so far stays
        // in place.
        setServerRTFormatVersion(IResSuper::askPubRTFormatVersion(), notify);
    } catch (const IException& e) {
        // No server to ask (none answers, or the program is offline) is no fault of the check: the program
        // says once that it runs without a server.
        const bool noServer =
            e.code() == IException::netConnectionError || e.code() == IException::netNotInitialized;
        // A missing server is logged only at debug level; any other exception of this type is a
        // warning. Neither reaches the caller.
        if (noServer)
            QX_LOG(AppLog::kDebug, "Res", "KeyAssetFile", "checkServerRTFormatVersion",
                   "No server to ask for the runtime format it publishes (" << e.message() << ")");
        else
            QX_LOG(AppLog::kWarning, "Res", "KeyAssetFile", "checkServerRTFormatVersion", "Caught " << e);
    }
}
