/*
 * Reads an installation's file list from INI text and works out what has to be fetched, replaced
 * or dropped to follow a newer list. parseFile() loads the bytes for parse(), which picks the
 * version 1 or version 2 reader by the presence of a "Header" section; both build entries and pass
 * them to store(), which drops those whose path could leave its folder. compareWith() splits both
 * lists by status, walks the two current lists side by side and sorts the names into output maps,
 * while its result rises with the heaviest change met.
 */
#include "Utils/Files/ManifestFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "Utils/Config/ConfigFileParser.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// The value under `key`, or null when the section has no such key.
const IVariant* lookup(const VDictionary& section, const char* key) {
    const auto it = section.find(QXString<char>(key));
    return it == section.end() ? nullptr : &it->second;
}

QXString<char> stringValue(const VDictionary& section, const char* key) {
    const IVariant* value = lookup(section, key);
    return value ? value->toString() : QXString<char>();
}

uint32_t unsignedValue(const VDictionary& section, const char* key) {
    const IVariant* value = lookup(section, key);
    // The cast keeps all 32 bits, so a value that toInt32() returns as -1 becomes 4294967295. A
    // missing key gives 0, the same as a written 0.
    return value ? static_cast<uint32_t>(value->toInt32()) : 0;
}

bool boolValue(const VDictionary& section, const char* key) {
    const IVariant* value = lookup(section, key);
    return value && value->toBool();
}

// The index of `word` among `words` in any letter case; 0 (the first word's meaning) for anything else.
template <size_t N> int32_t wordIndex(const QXString<char>& word, const char* const (&words)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (word.equalsNoCase(words[i]))
            return static_cast<int32_t>(i);
    return 0;
}

// A word's position is its enum value: "EXE" stands at 2, which is kExecutable. Changing the order
// of these lists without the enums in the header would change what manifests mean.
constexpr const char* kFileClassWords[] = {"FILE", "MAN", "EXE", "PKG", "DIR"};
constexpr const char* kStatusWords[] = {"CURRENT", "ORPHAN", "PRUNE"};
constexpr const char* kLocationWords[] = {"APP", "DATA", "RESOURCE", "CACHE"};

// A name or relative folder that stays below the folder it is joined to: the asset-name rule (no leading
// separator, no "..", no empty component, no zero byte). An empty folder is the location's directory
// itself; trailing separators of a folder are allowed.
bool isSafeName(const QXString<char>& name) {
    QXString<char> ignored;
    return IPath::assetNameToPath(name, ignored);
}

bool isSafeFolder(const QXString<char>& folder) {
    if (folder.empty())
        return true;
    QXString<char> trimmed;
    IPath::trimPathSep(folder, trimmed, "/\\");
    return isSafeName(trimmed);
}

bool isSafeEntry(const ManifestFileEntry& entry) {
    return isSafeName(entry.m_name) && isSafeFolder(entry.m_relativePath);
}

// Only regular files are read: a FIFO would block the reader and a directory is no manifest.
bool isRegularFile(const QXString<char>& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is accepted.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The weight of a changed entry in the result of compareWith.
int updateWeight(const ManifestFileEntry& mine, const ManifestFileEntry& other) {
    // A lock on either side counts, but the class is taken from the newer entry alone. An unlocked
    // normal file weighs 2 and a locked one 3; an executable weighs 3 with or without a lock. A
    // package or folder throws even when the installed entry was a normal file.
    const bool locked = mine.m_lock != 0 || other.m_lock != 0;
    switch (other.fileClass()) {
    case ManifestFileEntry::kNormalFile:
        return locked ? 3 : 2;
    case ManifestFileEntry::kManifest:
        return locked ? 3 : 1;
    case ManifestFileEntry::kExecutable:
        return 3;
    case ManifestFileEntry::kMacOSXPackage:
        throw IException(IException::kUnsupported, "ManifestFileEntry::kMacOSXPackage is not supported.");
    case ManifestFileEntry::kNormalDir:
        throw IException(IException::kUnsupported, "ManifestFileEntry::kNormalDir is not supported.");
    default:
        throw IException(IException::kUnsupported, "rOther.fileClass() returned unknown/unsupported value.");
    }
}

// The weight of an added entry: as a changed one of its class; a class that cannot be updated (a package, a
// folder) is fetched as any file.
int addedWeight(const ManifestFileEntry& entry) {
    switch (entry.fileClass()) {
    case ManifestFileEntry::kNormalFile:
    case ManifestFileEntry::kManifest:
    case ManifestFileEntry::kExecutable:
        // Passing the entry as both sides makes its own lock count. The classes for which
        // updateWeight() throws go to the default below instead, so an added package weighs 2 and
        // raises no exception.
        return updateWeight(entry, entry);
    default:
        return 2;
    }
}

} // namespace

// ---- ManifestFileEntry ----

void ManifestFileEntry::setDirectories(const QXString<char>& app, const QXString<char>& data,
                                       const QXString<char>& resource, const QXString<char>& cache) {
    sm_appDir = app;
    sm_dataDir = data;
    sm_resourceDir = resource;
    sm_cacheDir = cache;
}

int32_t ManifestFileEntry::strToFileClass(const QXString<char>& type) {
    return wordIndex(type, kFileClassWords);
}

// Listed systems take the place of the platform test when the running system is known; m_platform
// is then not looked at. The architecture test can only narrow the answer: an entry refused by
// system stays refused even if it lists the running architecture. Without listed systems, an entry
// for Windows is refused on any other platform, and one with kPlatformUnknown fits them all.
bool ManifestFileEntry::isForThisSystem() const {
    OS::ePlatform platform = OS::kPlatformUnknown;
    OS::eSystem system = OS::kSystemUnknown;
    OS::GetInfo(platform, system);
    const OS::eArch arch = OS::GetArch();

    bool holds;
    if (m_systems.empty())
        holds = m_platform == OS::kPlatformUnknown || m_platform == platform;
    else if (system == OS::kSystemUnknown)
        holds = m_platform == platform;
    else
        holds = m_systems.count(system) != 0;

    if (holds && arch != OS::kArchUnknown && !m_archs.empty())
        holds = m_archs.count(arch) != 0;
    return holds;
}

// The reference is to the entry's own cached string, so writing through it changes what later
// calls return. Once the path is built, a change to m_name, m_location or m_relativePath no longer
// affects it.
QXString<char>& ManifestFileEntry::fullPath() {
    if (m_fullPath.empty() && isSafeEntry(*this)) {
        const QXString<char>* dir = &sm_appDir;
        switch (m_location) {
        case kDataDir:
            dir = &sm_dataDir;
            break;
        case kResourceDir:
            dir = &sm_resourceDir;
            break;
        case kCacheDir:
            dir = &sm_cacheDir;
            break;
        // kAppDir and any number outside the enum use the application directory.
        default:
            break;
        }
        IPath::buildPathString(m_fullPath, {*dir, m_relativePath, m_name}, "/");
    }
    return m_fullPath;
}

// ---- ManifestFile ----

ManifestFile::ManifestFile()
    : m_maxEffectiveDate(1970, 1, 1, 0, 0, 0), m_minEffectiveDate(1970, 1, 1, 0, 0, 0) {}

void ManifestFile::parseFile(const QXString<char>& path) {
    if (!IFile::accessible(path, IFile::AccessRead) || !isRegularFile(path)) {
        m_parseError = true;
        return;
    }
    IFileUnix file(path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
    if (!file.isOpen() || !file.seek(0, IFile::SeekEnd)) {
        m_parseError = true;
        return;
    }
    // The position at the end of the file is its size. The seek back to the start must follow, or
    // the read below would begin at the end and get nothing.
    const int64_t size = file.tell();
    if (size < 0 || !file.seek(0, IFile::SeekStart)) {
        m_parseError = true;
        return;
    }

    QXString<char> text;
    // Cleared first so that a read that merely ends early is logged with 0 and not with an error
    // number left by some earlier call.
    errno = 0;
    const uint64_t got = file.readInto(text, static_cast<uint64_t>(size));
    const int readError = errno; // what the last read left, before logging can change it

    if (got != static_cast<uint64_t>(size)) {
        IFile::logShortRead(AppLog::kError, "ManifestFile", "parseFile", size, got, readError, path);
        m_parseError = true;
        file.close();
        return;
    }
    file.close();
    parse(text);
}

void ManifestFile::parse(const QXString<char>& text) {
    VSectionMap sections;
    // Read as the settings are: a byte-order mark, as some editors write at the start of UTF-8 text, is no
    // part of the first line.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        ConfigFileParser(sections).parse(text.substr(3));
    else
        ConfigFileParser(sections).parse(text);
    // Error, format and version start afresh with each parse, while m_files, m_product,
    // m_skippedEntries and the dates carry over. Parsing a second text into the same object
    // therefore merges the two lists.
    m_parseError = false;
    m_format = 0;
    m_version = 0;

    const auto header = sections.find(QXString<char>("Header"));
    if (header == sections.end()) {
        parseVersion1(sections);
        return;
    }
    parseHeader(header->second);
    // Only format 2 is read once there is a header. A header saying 1 or 3 is a parse error, and
    // no entry is taken from that text.
    if (!m_parseError && m_format == 2)
        parseVersion2(sections);
    else
        m_parseError = true;
}

void ManifestFile::parseHeader(const VDictionary& header) {
    const IVariant* format = lookup(header, "format");
    if (!format) {
        m_format = 0;
        m_parseError = true;
        return;
    }
    m_format = static_cast<uint32_t>(format->toInt32());
    // Below 2 the version stays 0. A format above 2 still fills in the version and dates, though
    // parse() then reports an error.
    if (m_format < 2)
        return;
    m_version = unsignedValue(header, "version");
    if (const IVariant* date = lookup(header, "maxEffectiveDate"))
        m_maxEffectiveDate = date->toIDate();
    if (const IVariant* date = lookup(header, "minEffectiveDate"))
        m_minEffectiveDate = date->toIDate();
}

// Version 1 lists only names and version numbers, so class, lock, platform and location are worked
// out from the name. A name that meets no rule stays an unlocked normal file for every platform in
// the application directory.
void ManifestFile::parseVersion1(const VSectionMap& sections) {
    const auto list = sections.find(QXString<char>("filelist"));
    if (list == sections.end()) {
        m_parseError = true;
        return;
    }
    m_format = 1;
    for (const auto& [name, value] : list->second) {
        ManifestFileEntry entry;
        entry.m_name = name;
        entry.m_version = static_cast<uint32_t>(value.toInt32());
        // The first rule that matches the name decides.
        if (name.contains("Orrindal.exe", QXString<char>::kIgnoreCase)) {
            // This rule has to come before the general ".exe" one, which would set only the
            // platform and leave the program as an unlocked normal file.
            entry.m_fileClass = ManifestFileEntry::kExecutable;
            entry.m_lock = 1;
            entry.m_platform = OS::kPlatformWindows;
        } else if (name == "orrindal.man") {
            entry.m_fileClass = ManifestFileEntry::kManifest;
            // There is no header to give a version, so the manifest's own entry supplies it;
            // without that entry the version stays 0.
            m_version = entry.m_version;
        } else if (name.contains(".exe", QXString<char>::kIgnoreCase)) {
            entry.m_platform = OS::kPlatformWindows;
        } else if (name.contains(".dll", QXString<char>::kIgnoreCase)) {
            entry.m_platform = OS::kPlatformWindows;
            if (name.starts_with("SV"))
                entry.m_lock = 1;
        } else if (name == "qx.qxc") {
            entry.m_lock = 1;
            entry.m_location = ManifestFileEntry::kDataDir;
        } else if (name.contains(".ttf", QXString<char>::kIgnoreCase)) {
            entry.m_lock = 1;
        }
        store(std::move(entry));
    }
}

namespace {

// Two digits for each of the digest's 32 bytes make 64. Upper-case digits are refused, not
// converted, and the caller then empties the field.
bool isSha256Hex(const QXString<char>& text) {
    if (text.size() != 64)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')))
            return false;
    return true;
}

} // namespace

// Apart from the three reserved names, each section describes one file, named by its "name" key
// or, without one, by the section itself. Missing keys fall back to 0, false, empty text or the
// first word of a list.
void ManifestFile::parseVersion2(const VSectionMap& sections) {
    for (const auto& [sectionName, section] : sections) {
        if (sectionName == "filelist" || sectionName == "Header")
            continue;
        if (sectionName == "Product") {
            m_product = section;
            continue;
        }
        ManifestFileEntry entry;
        entry.m_name = stringValue(section, "name");
        if (entry.m_name.empty())
            entry.m_name = sectionName;
        entry.m_section = sectionName;
        entry.m_version = unsignedValue(section, "version");
        entry.m_compress = boolValue(section, "compress");
        entry.m_computeCRC = boolValue(section, "computeCRC");
        entry.m_lock = boolValue(section, "lock") ? 1 : 0;
        // The manifest gives the checksum's bytes in stream order, read as a big-endian number.
        entry.m_crc = ByteOrder(ByteOrder::sm_hostByteOrder).fromNet(unsignedValue(section, "CRC"));
        entry.m_sha256 = stringValue(section, "sha256");
        if (!isSha256Hex(entry.m_sha256))
            entry.m_sha256.clear();
        entry.m_fileClass = ManifestFileEntry::strToFileClass(stringValue(section, "type"));
        entry.m_status = static_cast<ManifestFileEntry::CurrentStatus>(
            wordIndex(stringValue(section, "status"), kStatusWords));
        entry.m_location = wordIndex(stringValue(section, "location"), kLocationWords);
        entry.m_platform = OS::MapStrToPlatform(stringValue(section, "platform"));
        // The platform is read before this because the systems parser is handed m_platform.
        if (const QXString<char> systems = stringValue(section, "systems"); !systems.empty())
            OS::ParseSystemsStr(systems, entry.m_platform, entry.m_systems);
        if (const QXString<char> archs = stringValue(section, "architectures"); !archs.empty())
            OS::ParseArchsStr(archs, entry.m_archs);
        entry.m_relativePath = stringValue(section, "relativePath");

        // The manifest's own entry gives the version only when the header gave none. Both values
        // are taken before store(), since the entry is moved from there, and m_version is set only
        // if the entry was kept. Once it is not 0, later manifest entries leave it alone.
        const bool manifestVersion = entry.m_fileClass == ManifestFileEntry::kManifest && m_version == 0;
        const uint32_t version = entry.m_version;
        if (store(std::move(entry)) && manifestVersion)
            m_version = version;
    }
}

bool ManifestFile::store(ManifestFileEntry&& entry) {
    if (!isSafeEntry(entry)) {
        QX_LOG(AppLog::kWarning, "Utils", "ManifestFile", "parse",
               "Skipping entry whose path leaves its folder: name '" << entry.m_name << "', relativePath '"
                                                                     << entry.m_relativePath << "'");
        ++m_skippedEntries;
        return false;
    }
    // Replaced as a whole, so that the key is spelt as the new entry's name.
    m_files.erase(entry.m_name);
    // The map gets its own copy of the name, as the entry itself is moved away in the next
    // statement. emplace() does not overwrite, so without the erase above an older entry of that
    // name would stay.
    QXString<char> key = entry.m_name;
    m_files.emplace(std::move(key), std::move(entry));
    return true;
}

// Entries are copied, so the result does not depend on this manifest afterwards. A status that no
// entry has gets no map of its own here.
void ManifestFile::getFilesByStatus(StatusMap& out) const {
    for (const auto& [name, entry] : m_files)
        out[entry.m_status].emplace(name, entry);
}

bool ManifestFile::findManifestFile(ManifestFileEntry& out) const {
    for (const auto& [name, entry] : m_files) {
        if (entry.fileClass() == ManifestFileEntry::kManifest) {
            out = entry;
            return true;
        }
    }
    return false;
}

// The output maps are not cleared first. If updateWeight() throws partway, they keep what was
// added up to then, so a caller that catches the exception holds an incomplete list.
int ManifestFile::compareWith(const ManifestFile& other, EntryMap& added, EntryMap& updated,
                              EntryMap& skipped, EntryMap& pruned, EntryMap& orphaned) const {
    // Tested before m_parseError, so a manifest that failed to parse also gives 0 unless the
    // other's version is higher.
    if (m_version >= other.m_version)
        return 0;

    StatusMap mine;
    StatusMap theirs;
    getFilesByStatus(mine);
    other.getFilesByStatus(theirs);
    // operator[] makes an empty map for a status nobody has. Adding to a std::map leaves earlier
    // references valid, so the later lookups in `theirs` do not disturb theirCurrent.
    const EntryMap& myCurrent = mine[ManifestFileEntry::kCurrent];
    const EntryMap& theirCurrent = theirs[ManifestFileEntry::kCurrent];
    const EntryMap& theirPrune = theirs[ManifestFileEntry::kPrune];
    const EntryMap& theirOrphans = theirs[ManifestFileEntry::kOrphan];

    if (m_parseError) {
        // Nothing is known about what is installed: take everything the newer manifest lists.
        for (const auto& [name, entry] : theirCurrent)
            (entry.isForThisSystem() ? updated : skipped).emplace(name, entry);
        // These two are assigned and so replace what the caller had in them, unlike the insertions
        // elsewhere in this method.
        pruned = theirPrune;
        orphaned = theirOrphans;
        return 3;
    }

    int result = 1;
    bool anyAdded = false;
    const caseLess less;
    auto add = [&](const QXString<char>& name, const ManifestFileEntry& entry) {
        added.emplace(name, entry);
        anyAdded = true;
    };
    // Installed, no longer current in the newer manifest.
    auto onlyMine = [&](const QXString<char>& name, const ManifestFileEntry& entry) {
        // The newer manifest's entry is passed on when it names the file as pruned or orphaned. If
        // it does not mention the file at all, the file counts as orphaned and the installed entry
        // is used, the only one there is.
        if (const auto it = theirPrune.find(name); it != theirPrune.end())
            pruned.emplace(it->first, it->second);
        else if (const auto orphan = theirOrphans.find(name); orphan != theirOrphans.end())
            orphaned.emplace(orphan->first, orphan->second);
        else
            orphaned.emplace(name, entry);
    };
    // New in the newer manifest. It weighs as a changed entry: a program file or a locked file that the
    // installed manifest did not list (a version 1 manifest that lists only itself) still needs the restart.
    auto onlyTheirs = [&](const QXString<char>& name, const ManifestFileEntry& entry) {
        if (entry.isForThisSystem()) {
            add(name, entry);
            result = std::max(result, addedWeight(entry));
        } else {
            skipped.emplace(name, entry);
        }
    };

    // Both maps are sorted by caseLess, and `less` must be that same order for the walk to pair up
    // names. With a and c installed and b and c in the newer list, a goes to onlyMine, b to
    // onlyTheirs, and c is compared; the side with the smaller name moves on alone.
    auto a = myCurrent.begin();
    auto b = theirCurrent.begin();
    while (a != myCurrent.end() || b != theirCurrent.end()) {
        if (b == theirCurrent.end() || (a != myCurrent.end() && less(a->first, b->first))) {
            onlyMine(a->first, a->second);
            ++a;
        } else if (a == myCurrent.end() || less(b->first, a->first)) {
            onlyTheirs(b->first, b->second);
            ++b;
        } else {
            const ManifestFileEntry& installed = a->second;
            const ManifestFileEntry& newer = b->second;
            if (!newer.isForThisSystem()) {
                skipped.emplace(b->first, newer);
            } else if (!installed.isForThisSystem()) {
                // The installed entry was for another system, so the newer one counts as added
                // whatever the two version numbers say.
                add(b->first, newer);
                result = std::max(result, addedWeight(newer));
            } else if (newer.m_version <= installed.m_version) {
                skipped.emplace(b->first, newer);
            } else {
                // The weight comes first: an entry of a kind that cannot be updated is not listed.
                const int weight = updateWeight(installed, newer);
                updated.emplace(b->first, newer);
                result = std::max(result, weight);
            }
            ++a;
            ++b;
        }
    }

    // An added file makes the result at least 2 even when its weight is lower: a new unlocked
    // manifest entry weighs 1 but still has to be fetched. A changed one, with nothing added,
    // leaves the result at 1.
    if (result >= 2)
        return result;
    return anyAdded ? 2 : result;
}

// Text already in `name` is kept in front and lower-cased too: "Base/" with an unknown platform
// becomes "base/orrindal.man". Only the bytes A to Z change, whatever the locale.
QXString<char>& ManifestFile::defaultManifestName(OS::ePlatform platform, QXString<char>& name) {
    name.append("orrindal");
    if (platform != OS::kPlatformUnknown) {
        QXString<char> platformName;
        name.append("-");
        name.append(OS::MapPlatformToStr(platform, platformName));
    }
    name.append(".man");
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}
