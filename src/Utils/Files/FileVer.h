// FileVer: one version of one file (name, revision, size), the unit in which assets, script classes and packs
// are requested, stored, cached and downloaded; and the collections built on it: FileVerList (a list),
// FileVerRegistry (one entry per name, in insertion order, with lookup by name) and MaxFileVers (the highest
// revision seen per name).
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Utils/Text/QXString.h"

// A plain value. Revisions compare as unsigned numbers, so 0xFFFFFFFF is higher than every other revision.
// There is no stream form: each format that stores a FileVer writes its fields itself.
struct FileVer {
    FileVer() = default;
    FileVer(const QXString<char>& name, unsigned int revision, unsigned int size)
        : name(name), revision(revision), size(size) {}

    QXString<char> name;
    unsigned int revision = 0;
    unsigned int size = 0; // bytes; 0 when not known
};

// Key order for ordered sets and maps: the name without regard to ASCII letter case (strcasecmp), then the
// revision ascending. The size takes no part, so FileVers that differ only in name case or size are
// equivalent keys.
bool operator<(const FileVer& a, const FileVer& b);

class FileVerList : public std::list<FileVer> {
public:
    using std::list<FileVer>::list;

    // Keeps one entry per name (compared exactly): the one with the highest revision, the earliest of equals.
    // Survivors keep their relative order.
    void removeDuplicates();

    // Removes every entry whose name (compared exactly) is in `names`.
    void removeByFilename(const std::set<QXString<char>>& names);
};

// FileVers in insertion order, each name once, with an index from name (exact byte order) to position.
class FileVerRegistry {
public:
    // Appends a new name; for a known name, takes `ver`'s revision and size when they raise the revision.
    void addOrUpdateEntry(const FileVer& ver);

    void clear();

    // True and the entry's position when `name` is present; false and 0 otherwise.
    bool findIndexOf(const QXString<char>& name, unsigned int& index) const;

    // Copies entry `index` into `out`; false, `out` untouched, when `index` is not below size().
    bool getEntryByIndex(size_t index, FileVer& out) const;

    // Append every entry in insertion order.
    void copyTo(FileVerList& list) const;
    void copyTo(std::vector<FileVer>& v) const;

    // Into an empty registry: an exact copy of this one. Into one with entries: every entry merged with
    // addOrUpdateEntry, so each name keeps its higher revision.
    void copyTo(FileVerRegistry& other) const;

    // Appends every entry in the byte order of the names.
    void copySortedTo(std::vector<FileVer>& v) const;

    size_t size() const noexcept { return m_entries.size(); }
    bool empty() const noexcept { return m_entries.empty(); }

private:
    std::vector<FileVer> m_entries;
    std::map<QXString<char>, unsigned int> m_index;
};

// The highest revision seen per name (exact byte order of names).
class MaxFileVers : public std::map<QXString<char>, FileVer> {
public:
    // Stores a new name and returns true; for a known name returns false when the stored revision is higher,
    // else takes `ver`'s revision (the size stays that of the first FileVer stored) and returns true.
    bool add(const FileVer& ver);

    // Adds every stored FileVer, in name order, to `registry` with addOrUpdateEntry.
    void toList(FileVerRegistry& registry) const;
};
