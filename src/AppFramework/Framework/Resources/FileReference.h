// FileReference: a node's reference to an asset file (name, revision, second number), stored in the node's
// record as an index into its file's table of referenced files. FileReferenceReplacement is the process-wide
// table through which a referenced file may be swapped for an equivalent one when references are written or
// registered; nothing enters replacements today, so every lookup finds none. MSerializable is the empty base
// of classes written into files.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"

class FileBase;
class Storage;

class MSerializable {
public:
    virtual ~MSerializable() = default;
};

class FileReference : public FileVer {
public:
    // An empty name, revision 1, second number 0.
    FileReference() : FileVer(QXString<char>(), 1, 0) {}
    explicit FileReference(const FileVer& ver) : FileVer(ver) {}

    // The stored index 0xFFFFFFFF means no file (empty name, revision 1); any other index names an entry of
    // the file's table, whose revision 0 reads as 1. The second number is kept. IException for an index the
    // table lacks.
    void Read(FileBase* file, Storage& in);
    // The index of this file in the file's table (the undefined dependency's index when it is not there);
    // while the file is being written or read, the table of its header (a file it lacks is written as none).
    void Write(FileBase* file, Storage& out) const;
    // With `useReplacement`, the index of the effective file (its replacement when there is one).
    void Write(FileBase* file, Storage& out, bool useReplacement) const;
    void RegisterSharedResources(FileBase& file) const;
    // With `useReplacement`, registers the effective file, and only when its name is not empty.
    void RegisterSharedResources(FileBase& file, bool useReplacement) const;

    QXString<char> GetCacheName() const { return name; }
    // The name as a path on the shared asset location: the drive root followed by what comes after the cache
    // folder's path and one separator; empty for a name no longer than the cache folder's path.
    QXString<char> GetActualFileName() const;

    // The cache folder whose path prefixes cached file names, and the drive root of the shared asset location
    // (a setting; "//assets/shared/" by default).
    static void SetCacheFolder(const QXString<char>& folder);
    static const QXString<char>& GetCacheFolder();
    static void SetDriveRoot(const QXString<char>& root);
    static const QXString<char>& GetDriveRoot();

    // The file to use for this one: its replacement, revision as the sandbox store knows it, or a copy.
    FileVer EffectiveFileVer(bool quiet) const;
};

class FileReferenceReplacement {
public:
    // The process-wide table, made on first use.
    static FileReferenceReplacement& instance();

    virtual ~FileReferenceReplacement() = default;
    // False for a file never to be replaced; true and `name` set when a replacement is entered; otherwise
    // false when quiet, else onReplacementNotFound's answer.
    virtual bool getReplacement(const FileVer& ver, QXString<char>& name, bool quiet);
    virtual bool findReplacement(const FileVer& ver, QXString<char>& name) {
        return getReplacement(ver, name, true);
    }
    // A hook for derived tables; no replacement here.
    virtual bool onReplacementNotFound(const FileVer&, QXString<char>&) { return false; }

    // Copies every entry of `source`, replaced where a replacement exists, into `target`; returns how many
    // were replaced.
    unsigned int getFileVerList(const FileVerRegistry& source, FileVerRegistry& target, bool quiet);

    // The revision the sandbox store holds of a file: sets `ver`'s revision and answers true when the store
    // knows the file. Installed by the asset stores; none by default.
    using SandboxLookup = bool (*)(FileVer& ver);
    static void SetSandboxLookup(SandboxLookup lookup);

    // The replacement for `ver` and the files never replaced; empty unless a caller enters something.
    void AddReplacement(const FileVer& ver, const QXString<char>& name) { m_replacements[ver] = name; }
    void AddNeverReplaced(const FileVer& ver) { m_neverReplace.insert(ver); }
    void Clear();

    // The effective FileVer of `ver` (see FileReference::EffectiveFileVer); `replaced` tells whether a
    // replacement was found.
    FileVer Effective(const FileVer& ver, bool quiet, bool* replaced = nullptr);

protected:
    FileReferenceReplacement() = default;

private:
    std::map<FileVer, QXString<char>> m_replacements;
    std::set<FileVer> m_neverReplace;
};
