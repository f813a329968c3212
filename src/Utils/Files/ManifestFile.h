// ManifestFile: the list of an installation's files read from a manifest (".man", INI text), and the
// comparison of an installed manifest with a newer one. ManifestFileEntry describes one file: name, folder,
// version, checksum, kind, status and the systems it is meant for, and builds its path on disk.
//
// Names and folders taken from a manifest stay inside the folder they are about: an entry whose name or
// relative folder is absolute, holds a ".." component, an empty component or a zero byte is not read (the
// rule of IPath::assetNameToPath), and fullPath() gives an empty path for such an entry built by hand.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "Utils/System/IDate.h"
#include "Utils/System/OS.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/VDictionary.h"

// Key order of names compared without regard to ASCII letter case.
struct caseLess {
    bool operator()(const QXString<char>& a, const QXString<char>& b) const { return a.compareTo(b) < 0; }
};

// A plain value; copies copy every field.
class ManifestFileEntry {
public:
    enum FileClass : int32_t {
        kNormalFile = 0,
        kManifest = 1,
        kExecutable = 2,
        kMacOSXPackage = 3,
        kNormalDir = 4
    };
    enum CurrentStatus : int32_t { kCurrent = 0, kOrphan = 1, kPrune = 2 };
    enum Location : int32_t { kAppDir = 0, kDataDir = 1, kResourceDir = 2, kCacheDir = 3 };

    // The directories of the four locations; each "." until set. Set once at start-up, before paths are
    // built.
    static inline QXString<char> sm_appDir{"."};
    static inline QXString<char> sm_dataDir{"."};
    static inline QXString<char> sm_resourceDir{"."};
    static inline QXString<char> sm_cacheDir{"."};

    static void setDirectories(const QXString<char>& app, const QXString<char>& data,
                               const QXString<char>& resource, const QXString<char>& cache);

    // "FILE" 0, "MAN" 1, "EXE" 2, "PKG" 3, "DIR" 4, in any letter case; anything else 0.
    static int32_t strToFileClass(const QXString<char>& type);

    int32_t fileClass() const noexcept { return m_fileClass; }

    // Whether the entry is meant for the running platform, release and architecture: a listed release must
    // be the running one (while the running release is unknown, the entry's platform must be the running
    // platform); without releases, a platform other than 0 must be the running one; listed architectures
    // must include the running one when that is known.
    bool isForThisSystem() const;

    // The directory of the entry's location, its relative folder and its name joined with "/". Built on the
    // first call and kept (later changes of the directories do not change it); empty, and not kept, while
    // the name or the relative folder could reach outside the location's directory.
    QXString<char>& fullPath();

    QXString<char> m_name; // the last path component, or a path below m_relativePath
    uint32_t m_version = 0;
    uint32_t m_crc = 0; // host order
    // The file's SHA-256 digest as 64 lower-case hexadecimal digits (key "sha256"); empty when the entry
    // carries none or its text is not such a digest. Readers that do not know the key ignore it.
    QXString<char> m_sha256;
    int32_t m_fileClass = kNormalFile;
    int32_t m_lock = 0; // 1: in use while the application runs, cannot simply be replaced
    CurrentStatus m_status = kCurrent;
    int32_t m_location = kAppDir;
    OS::ePlatform m_platform = OS::kPlatformUnknown; // 0: every platform
    std::set<OS::eSystem> m_systems;                 // empty: no restriction
    std::set<OS::eArch> m_archs;                     // empty: no restriction
    QXString<char> m_relativePath;                   // folder below the location's directory
    bool m_compress = false;
    bool m_computeCRC = false;
    QXString<char> m_fullPath; // cache of fullPath()
    QXString<char> m_section;  // the manifest section the entry came from (version 2)
};

class ManifestFile {
public:
    using EntryMap = std::map<QXString<char>, ManifestFileEntry, caseLess>;
    using StatusMap = std::map<ManifestFileEntry::CurrentStatus, EntryMap>;

    // Empty, format and version 0, no error, both dates 1970-01-01 00:00:00.
    ManifestFile();

    // Reads the whole file and parses it; any failure sets m_parseError and leaves the rest as it was.
    // Never throws.
    void parseFile(const QXString<char>& path);
    // Parses manifest text of version 1 ("filelist" only) or 2 (with "Header"). Entries are added to
    // m_files (a name already present is replaced), never removed. Failures set m_parseError. Never throws.
    void parse(const QXString<char>& text);

    // Adds every entry, in name order, to the map for its status (a name already there is kept).
    void getFilesByStatus(StatusMap& out) const;
    // Copies the first entry (in name order) of class kManifest; false when there is none.
    bool findManifestFile(ManifestFileEntry& out) const;

    // Compares this installed manifest with a newer one. 0: `other` is not newer (outputs untouched); 1: a
    // newer manifest with nothing to fetch; 2: files to fetch or replace; 3: an executable or a locked file
    // changes or is added (an added entry weighs as a changed one of its class), or this manifest's last
    // parse failed. Insertions keep an entry already present under the name. Throws IException code 7169 for
    // a changed entry whose class is a package, a directory or unknown.
    int compareWith(const ManifestFile& other, EntryMap& added, EntryMap& updated, EntryMap& skipped,
                    EntryMap& pruned, EntryMap& orphaned) const;

    // Appends "orrindal", "-" and the platform's name unless `platform` is 0, and ".man", then lower-cases
    // all of `name`; returns `name`.
    static QXString<char>& defaultManifestName(OS::ePlatform platform, QXString<char>& name);

    EntryMap m_files;
    VDictionary m_product; // the "Product" section of a version 2 manifest
    uint32_t m_format = 0; // 1 or 2 after a successful parse
    uint32_t m_version = 0;
    bool m_parseError = false;
    uint32_t m_skippedEntries = 0; // entries not read because their path could leave their folder
    IDate m_maxEffectiveDate;
    IDate m_minEffectiveDate;

private:
    void parseVersion1(const VSectionMap& sections);
    void parseHeader(const VDictionary& header);
    void parseVersion2(const VSectionMap& sections);
    // Stores the entry under its name; logs and drops it (false) when its path could leave its folder.
    bool store(ManifestFileEntry&& entry);
};
