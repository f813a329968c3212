// PackManifest: the list of routing files, class packs and scene and asset-bag packs of one context of the
// pack cache, read from a gzip file ("global.<md5>.manifest", "local.<md5>.manifest"), with the lookups the
// pack manager uses. SimpleByteStream is the byte reader the manifest is parsed with. The manifest is
// read-only: nothing here writes one.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Res/Packs/PackReference.h"
#include "Utils/Text/QXString.h"

// Byte-wise order with ASCII letters folded (as strcasecmp).
bool packNameLess(const QXString<char>& a, const QXString<char>& b);

class SimpleByteStream {
public:
    SimpleByteStream() = default;
    explicit SimpleByteStream(ByteString bytes) : m_bytes(std::move(bytes)) {}

    // Copies the next `n` bytes into `destination` and advances; IException code 1 "read past end of buffer"
    // when fewer remain.
    void readAndAdvance(uint64_t n, void* destination);
    // 16 bytes appended to `out` as 32 lower-case hex digits.
    void readMd5AsString(QXString<char>& out);
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    // A uint8 length and that many bytes.
    QXString<char> readStr8();

    ByteString& bytes() { return m_bytes; }
    uint64_t position() const { return m_position; }

private:
    uint64_t m_position = 0;
    ByteString m_bytes;
};

struct ProjectLocator {
    QXString<char> m_name;
    bool operator<(const ProjectLocator& other) const { return packNameLess(m_name, other.m_name); }
};

struct BagLocator {
    BagLocator() = default;
    BagLocator(const QXString<char>& project, const QXString<char>& bag, const QXString<char>& part)
        : m_project(project), m_bag(bag), m_part(part) {}
    QXString<char> m_project;
    QXString<char> m_bag;
    QXString<char> m_part;
    // Project, then bag, then part, each ignoring ASCII case.
    bool operator<(const BagLocator& other) const;
    bool operator==(const BagLocator& other) const { return !(*this < other) && !(other < *this); }
};

struct EntryDepDecl {
    uint16_t m_projectIndex = 0;
    uint16_t m_bagIndex = 0;
    std::vector<uint16_t> m_partIndices;
};

struct PackEntry {
    QXString<char> m_name;
    QXString<char> m_part;
    uint16_t m_partNumber = 0;
    QXString<char> m_checksum;
    // Relative to the context folder, beginning with "/".
    QXString<char> m_packPath;
    std::vector<EntryDepDecl> m_depDecls;
    std::set<BagLocator> m_dependencies;
};

struct KeyDecl {
    QXString<char> m_part;
};
struct BagDecl {
    QXString<char> m_name;
    std::vector<KeyDecl> m_keys;
};
struct ProjectDecl {
    QXString<char> m_name;
    std::vector<BagDecl> m_bags;
};

class ProjectManifest {
public:
    // bag false: the scene pack `name`; bag true: the pack of the bag part (project, name, part). Null when
    // the manifest lists none.
    const PackEntry* getPackEntry(const QXString<char>& project, const QXString<char>& name,
                                  const QXString<char>& part, bool bag) const;

    std::map<QXString<char>, PackEntry> m_scenePacks;
    std::map<BagLocator, PackEntry> m_bagPacks;
};

class PackManifest {
public:
    // Largest inflated manifest accepted.
    static constexpr size_t kMaxInflatedBytes = size_t(256) << 20;

    // Reads directory + "/" + name; on success replaces `out` and returns true, otherwise leaves it as it was
    // and logs why (nothing for a missing file).
    static bool readPackManifestFromDisk(const QXString<char>& directory, const QXString<char>& name,
                                         PackManifest& out);
    // Parses inflated manifest bytes into `out` (replaced only on success); throws IException when the bytes
    // end early, the magic is wrong or a number is out of range. `path` names the file in log lines.
    static void parseManifest(SimpleByteStream& stream, const QXString<char>& path, PackManifest& out);
    // Inflates the whole gzip stream and appends the content to `out`'s bytes (at most kMaxInflatedBytes).
    static void unzipManifest(const ByteString& compressed, SimpleByteStream& out);
    static void readBagDeps(SimpleByteStream& stream, PackEntry& entry);

    // Case-insensitive lookup by project name; null when not listed.
    const ProjectManifest* getProjectManifest(const QXString<char>& project) const;

    QXString<char> m_sourceRepoUrl;
    QXString<char> m_sourceRevision;
    std::map<QXString<char>, QXString<char>> m_startRouting;
    std::map<QXString<char>, QXString<char>> m_nodeRouting;
    std::map<QXString<char>, PackReference> m_classPacks;
    std::map<ProjectLocator, ProjectManifest> m_projects;
};
