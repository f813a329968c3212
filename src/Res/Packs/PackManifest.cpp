/*
 * Turns a gzip pack manifest on disk into lookup tables. readPackManifestFromDisk loads the file,
 * unzipManifest inflates it into a SimpleByteStream, and parseManifest consumes that stream
 * strictly front to back: header, routing tables, class packs, projects with their scenes and
 * bags, then one dependency block per declared pack. Dependencies are stored as positions in
 * declaration order, so they become BagLocator keys only after everything has been read. Later
 * lookups go through maps whose project and bag keys ignore ASCII case.
 */
#include "Res/Packs/PackManifest.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <list>

#include "Utils/Crypto/GunzipMessage.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Files/IPath.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IException.h"

namespace {

// Compared with the first four bytes read as little-endian, so the inflated data begins FE CA AD
// DE.
constexpr uint32_t kManifestMagic = 0xDEADCAFE;
// The highest number that "_%03u" writes in three digits, which keeps the part suffix at a fixed
// width.
constexpr uint16_t kMaxPartNumber = 999;

#define PACKMANIFEST_LOG(level, text) QX_LOG(level, "Download", "PackManifest", "readPackManifestFromDisk", text)

// Does without tolower, so the order of the maps cannot change with the locale.
int foldPackNameChar(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Negative, zero or positive, as strcmp. When one name is a prefix of the other, the shorter sorts
// first: "Bag" comes before "bag1", while "Bag" and "BAG" give 0 and so are one map key.
int comparePackNames(const QXString<char>& a, const QXString<char>& b) {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < common; ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // sort before ASCII.
        const int ca = foldPackNameChar(static_cast<unsigned char>(a[i]));
        const int cb = foldPackNameChar(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A file name taken from the manifest, mapped to a relative path; false (with an error line) when the name
// could reach outside the context folder.
bool manifestNameToPath(const QXString<char>& name, const QXString<char>& file, QXString<char>& out) {
    if (IPath::assetNameToPath(name, out))
        return true;
    // A refusal costs only this item: the callers leave it out and parse on.
    PACKMANIFEST_LOG(AppLog::kError, "Refusing manifest item with an unusable file name: " << name << " in " << file);
    return false;
}

// One pack entry in declaration order: the entry its dependency block applies to (a placeholder for an
// item that was left out).
struct ManifestDeclaredEntry {
    // Not owned. It points into a std::map of the manifest or into the placeholder list, whose
    // nodes stay put while more are added.
    PackEntry* entry;
};

} // namespace

bool packNameLess(const QXString<char>& a, const QXString<char>& b) {
    return comparePackNames(a, b) < 0;
}

bool BagLocator::operator<(const BagLocator& other) const {
    // A later field counts only when the earlier ones are equal, which gives the strict ordering
    // that std::map and std::set need.
    if (int c = comparePackNames(m_project, other.m_project))
        return c < 0;
    if (int c = comparePackNames(m_bag, other.m_bag))
        return c < 0;
    return comparePackNames(m_part, other.m_part) < 0;
}

// Compares `n` with the bytes left instead of adding it to the position, where a huge `n` could
// wrap. On failure nothing is copied and the position stays.
void SimpleByteStream::readAndAdvance(uint64_t n, void* destination) {
    if (n > m_bytes.size() - m_position)
        throw IException(IException::kGeneral, "read past end of buffer");
    // memcpy needs valid pointers even for zero bytes, which empty buffers need not provide.
    if (n > 0)
        std::memcpy(destination, m_bytes.data() + m_position, n);
    m_position += n;
}

// Since it appends, callers pass an empty string. The high nibble comes first: byte 0x0A becomes
// "0a".
void SimpleByteStream::readMd5AsString(QXString<char>& out) {
    unsigned char digest[16];
    readAndAdvance(sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
}

uint8_t SimpleByteStream::readU8() {
    uint8_t v;
    readAndAdvance(1, &v);
    return v;
}

// Little-endian whatever the host's byte order: bytes 34 12 give 0x1234.
uint16_t SimpleByteStream::readU16() {
    unsigned char b[2];
    readAndAdvance(2, b);
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t SimpleByteStream::readU32() {
    unsigned char b[4];
    readAndAdvance(4, b);
    // Each byte is widened first, because a byte promoted to int and shifted by 24 could run into
    // the sign bit.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Holds at most 255 bytes; a zero length gives an empty string.
QXString<char> SimpleByteStream::readStr8() {
    const uint8_t length = readU8();
    QXString<char> text(length, '\0');
    readAndAdvance(length, text.data());
    return text;
}

// For a scene, `project` and `part` are ignored, since this object already covers one project.
// Scene names are compared by QXString's own ordering, not by packNameLess.
const PackEntry* ProjectManifest::getPackEntry(const QXString<char>& project, const QXString<char>& name,
                                               const QXString<char>& part, bool bag) const {
    if (!bag) {
        auto found = m_scenePacks.find(name);
        return found == m_scenePacks.end() ? nullptr : &found->second;
    }
    auto found = m_bagPacks.find(BagLocator(project, name, part));
    return found == m_bagPacks.end() ? nullptr : &found->second;
}

// The result points into m_projects, so it must not be kept once this manifest is replaced or
// destroyed.
const ProjectManifest* PackManifest::getProjectManifest(const QXString<char>& project) const {
    auto found = m_projects.find(ProjectLocator{project});
    return found == m_projects.end() ? nullptr : &found->second;
}

// The last argument is the room left under the limit, counting bytes the stream already holds:
// with 56 MiB there, 200 MiB remain. The inner test clamps it to zero where the subtraction would
// otherwise wrap.
void PackManifest::unzipManifest(const ByteString& compressed, SimpleByteStream& out) {
    Security::gunzipMessage(compressed.data(), compressed.size(), compressed.size() * 4, out.bytes(),
                            kMaxInflatedBytes - (out.bytes().size() < kMaxInflatedBytes ? out.bytes().size()
                                                                                         : kMaxInflatedBytes));
}

// A block is a u8 project count; per project a u8 index and a u8 bag count; per bag a u16 index, a
// u16 part count and that many u16 part indices. Each bag is appended as one EntryDepDecl. The
// indices are not checked here; parseManifest does that when it resolves them.
void PackManifest::readBagDeps(SimpleByteStream& stream, PackEntry& entry) {
    const uint8_t projects = stream.readU8();
    for (unsigned p = 0; p < projects; ++p) {
        const uint8_t projectIndex = stream.readU8();
        const uint8_t bags = stream.readU8();
        for (unsigned b = 0; b < bags; ++b) {
            EntryDepDecl decl;
            decl.m_projectIndex = projectIndex;
            decl.m_bagIndex = stream.readU16();
            const uint16_t parts = stream.readU16();
            // Each index costs two bytes of input: the count cannot reserve more than the data holds.
            decl.m_partIndices.reserve(parts <= (stream.bytes().size() - stream.position()) / 2 ? parts : 0);
            // A count larger than the data still enters the loop, and readU16 throws once the
            // bytes run out.
            for (unsigned k = 0; k < parts; ++k)
                decl.m_partIndices.push_back(stream.readU16());
            entry.m_depDecls.push_back(std::move(decl));
        }
    }
}

void PackManifest::parseManifest(SimpleByteStream& stream, const QXString<char>& path, PackManifest& out) {
    PackManifest manifest;
    if (stream.readU32() != kManifestMagic)
        throw IException(IException::kInvalidArgument, "Error opening file. Magic number invalid");
    manifest.m_sourceRepoUrl = stream.readStr8();
    manifest.m_sourceRevision = stream.readStr8();

    // Both routing tables share this layout. An item "main" in the first table maps to "main.<32
    // hex digits>.start". A repeated name takes the later file, whereas a repeated pack keeps its
    // first entry.
    auto readRouting = [&](std::map<QXString<char>, QXString<char>>& table, const char* suffix) {
        const uint8_t count = stream.readU8();
        for (unsigned i = 0; i < count; ++i) {
            QXString<char> name = stream.readStr8();
            QXString<char> checksum;
            stream.readMd5AsString(checksum);
            QXString<char> file;
            if (manifestNameToPath(name + "." + checksum + suffix, path, file))
                table[name] = file;
        }
    };
    readRouting(manifest.m_startRouting, ".start");
    readRouting(manifest.m_nodeRouting, ".node");

    const uint16_t classPacks = stream.readU16();
    for (unsigned i = 0; i < classPacks; ++i) {
        QXString<char> package = stream.readStr8();
        QXString<char> checksum;
        stream.readMd5AsString(checksum);
        QXString<char> file;
        // Class packs have no dependency block, so a refused one needs no placeholder.
        if (!manifestNameToPath(package + "." + checksum + ".classpack", path, file))
            continue;
        PackReference reference;
        reference.routing = 0;
        reference.name = "/classpacks/" + file;
        reference.source = 0;
        reference.check = checksum;
        manifest.m_classPacks[package] = reference;
    }

    // Entries in declaration order; items left out keep their place through a placeholder, so that the
    // dependency blocks and indices that follow stay aligned.
    std::vector<ManifestDeclaredEntry> declared;
    // A list, because `declared` keeps pointers to its elements and a vector would move them as it
    // grows. The placeholders and the dependencies gathered in them vanish on return.
    std::list<PackEntry> placeholders;
    // Kept beside m_projects because dependencies name projects, bags and parts by position, while
    // the maps sort and merge by name.
    std::vector<ProjectDecl> projectDecls;
    auto declare = [&](PackEntry* entry) {
        if (!entry) {
            placeholders.emplace_back();
            entry = &placeholders.back();
        }
        declared.push_back(ManifestDeclaredEntry{entry});
    };

    const uint16_t projects = stream.readU16();
    for (unsigned p = 0; p < projects; ++p) {
        ProjectDecl projectDecl;
        projectDecl.m_name = stream.readStr8();
        const QXString<char>& project = projectDecl.m_name;
        // A project listed twice, even with different case, shares one ProjectManifest, but each
        // listing gets its own ProjectDecl so that later project indices do not shift.
        ProjectManifest& projectManifest = manifest.m_projects[ProjectLocator{project}];
        const uint16_t scenes = stream.readU16();
        const uint16_t bags = stream.readU16();
        for (unsigned s = 0; s < scenes; ++s) {
            QXString<char> scene = stream.readStr8();
            QXString<char> checksum;
            stream.readMd5AsString(checksum);
            QXString<char> file;
            if (!manifestNameToPath(project + "_" + scene + "_scene." + checksum + ".pack", path, file)) {
                declare(nullptr);
                continue;
            }
            // emplace keeps an existing entry, so the first checksum and path win for a repeated
            // scene. It is still declared again, because the file carries a dependency block for
            // each item.
            auto inserted = projectManifest.m_scenePacks.emplace(scene, PackEntry());
            if (inserted.second) {
                PackEntry& entry = inserted.first->second;
                entry.m_name = scene;
                entry.m_checksum = checksum;
                entry.m_packPath = "/packs/" + file;
            }
            declare(&inserted.first->second);
        }
        for (unsigned b = 0; b < bags; ++b) {
            BagDecl bagDecl;
            bagDecl.m_name = stream.readStr8();
            const uint16_t parts = stream.readU16();
            for (unsigned k = 0; k < parts; ++k) {
                KeyDecl key;
                key.m_part = stream.readStr8();
                const uint16_t number = stream.readU16();
                QXString<char> checksum;
                stream.readMd5AsString(checksum);
                // Fails the whole manifest, unlike a refused file name. It applies even to an
                // empty part, whose file name leaves the number out.
                if (number > kMaxPartNumber)
                    throw IException(IException::kInvalidArgument, "part number above 999");
                QXString<char> leaf = project + "_" + bagDecl.m_name + "_bag";
                // Bag B of project P gives "P_B_bag" for an empty part and "P_B_bag_007" for a
                // named part with number 7. With the cap of 999 the suffix takes four characters
                // and a terminator, which fit in the buffer.
                if (!key.m_part.empty()) {
                    char digits[8];
                    std::snprintf(digits, sizeof digits, "_%03u", unsigned(number));
                    leaf += digits;
                }
                QXString<char> file;
                if (!manifestNameToPath(leaf + "." + checksum + ".pack", path, file)) {
                    declare(nullptr);
                } else {
                    auto inserted = projectManifest.m_bagPacks.emplace(
                        BagLocator(project, bagDecl.m_name, key.m_part), PackEntry());
                    if (inserted.second) {
                        PackEntry& entry = inserted.first->second;
                        entry.m_name = bagDecl.m_name;
                        entry.m_part = key.m_part;
                        entry.m_partNumber = number;
                        entry.m_checksum = checksum;
                        entry.m_packPath = "/packs/" + file;
                    }
                    declare(&inserted.first->second);
                }
                // Added even when the file name was refused, so that part indices keep their
                // meaning. A dependency can therefore name a part for which getPackEntry returns
                // null.
                bagDecl.m_keys.push_back(std::move(key));
            }
            projectDecl.m_bags.push_back(std::move(bagDecl));
        }
        projectDecls.push_back(std::move(projectDecl));
    }

    // The dependency blocks, one per declared entry. A repeated entry gathers the blocks of every item that
    // named it.
    std::vector<size_t> firstDecl(declared.size());
    // firstDecl marks where each item's block starts in its entry's list. An entry declared twice,
    // with blocks of 2 and 3 declarations, gets the marks 0 and 2.
    for (size_t i = 0; i < declared.size(); ++i) {
        firstDecl[i] = declared[i].entry->m_depDecls.size();
        readBagDeps(stream, *declared[i].entry);
    }

    // Resolves positions to names. In that example the first item walks declarations 0 to 4 and
    // the second walks 2 to 4 again; the set drops the repeats. Placeholders are walked too, so a
    // bad index in a left-out item's block also fails the manifest.
    for (size_t i = 0; i < declared.size(); ++i) {
        PackEntry& entry = *declared[i].entry;
        auto& decls = entry.m_depDecls;
        for (size_t d = firstDecl[i]; d < decls.size(); ++d) {
            const EntryDepDecl& decl = decls[d];
            if (decl.m_projectIndex >= projectDecls.size())
                throw IException(IException::kInvalidArgument,
                                 "Error, dependency proj index exceeds project array for entry: " + entry.m_name);
            const ProjectDecl& projectDecl = projectDecls[decl.m_projectIndex];
            if (decl.m_bagIndex >= projectDecl.m_bags.size())
                throw IException(IException::kInvalidArgument,
                                 "Error, dependency bag index exceeds added bag array for entry: " + entry.m_name);
            const BagDecl& bagDecl = projectDecl.m_bags[decl.m_bagIndex];
            for (uint16_t part : decl.m_partIndices) {
                if (part >= bagDecl.m_keys.size())
                    throw IException(IException::kInvalidArgument,
                                     "Error, dependency bag index exceeds added key array for entry: " +
                                         entry.m_name);
                entry.m_dependencies.insert(
                    BagLocator(projectDecl.m_name, bagDecl.m_name, bagDecl.m_keys[part].m_part));
            }
        }
    }
    out = std::move(manifest);
}

// Reading, unzipping and parsing each have their own try block, so that the log line tells which
// step failed.
bool PackManifest::readPackManifestFromDisk(const QXString<char>& directory, const QXString<char>& name,
                                            PackManifest& out) {
    const QXString<char> path = directory + IPath::cm_pathsep + name;
    if (!IFile::exists(path))
        return false;

    ByteString compressed;
    try {
        IFileUnix file(path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
        if (!file.isOpen()) {
            PACKMANIFEST_LOG(AppLog::kError, "Error opening file. It wasn't valid: " << path);
            return false;
        }
        const uint64_t size = IFile::size(path);
        if (size == 0) {
            PACKMANIFEST_LOG(AppLog::kError, "Error opening file. It was empty: " << path);
            return false;
        }
        // Checked before the buffer is allocated, so an oversized file costs no memory.
        if (size > kMaxInflatedBytes)
            throw IException(IException::kGeneral, "file larger than a manifest can be");
        compressed.resize(size);
        uint64_t got = 0;
        // A read may return fewer bytes than asked for, so it repeats. Zero or a negative result
        // ends the loop, and the test after it turns the shortfall into a failure.
        while (got < size) {
            const int64_t n = file.read(compressed.data() + got, size - got);
            if (n <= 0)
                break;
            got += uint64_t(n);
        }
        if (got != size)
            throw IException(IException::kGeneral, "short read");
    } catch (const IException& e) {
        PACKMANIFEST_LOG(AppLog::kError, "Error reading file: " << path << ", exception = " << e.message());
        return false;
    } catch (const std::exception& e) {
        PACKMANIFEST_LOG(AppLog::kError, "Error reading file: " << path << ", exception = " << e.what());
        return false;
    } catch (...) {
        PACKMANIFEST_LOG(AppLog::kError, "Error, unknown exception when reading file: " << path);
        return false;
    }

    SimpleByteStream stream;
    try {
        unzipManifest(compressed, stream);
    } catch (...) {
        PACKMANIFEST_LOG(AppLog::kError, "Error, unknown exception when unzipping file: " << path);
        return false;
    }

    PackManifest manifest;
    try {
        parseManifest(stream, path, manifest);
    } catch (const IException& e) {
        // The messages for a wrong magic number or a bad dependency index begin with "Error" and
        // are logged as they are. "read past end of buffer" and "part number above 999" do not, so
        // the general line with the path replaces them.
        if (e.message().starts_with("Error"))
            PACKMANIFEST_LOG(AppLog::kError, e.message());
        else
            PACKMANIFEST_LOG(AppLog::kError, "Error, unknown exception when parsing manifest bytes: " << path);
        return false;
    } catch (...) {
        PACKMANIFEST_LOG(AppLog::kError, "Error, unknown exception when parsing manifest bytes: " << path);
        return false;
    }

    out = std::move(manifest);
    // Logs from `out`, because `manifest` has just been moved from.
    PACKMANIFEST_LOG(AppLog::kInfo, "\n\nSuccessfully read pack manifest:\n"
                                        << "  Filename:        " << name << "\n"
                                        << "  Source Repo URL: " << out.m_sourceRepoUrl << "\n"
                                        << "  Source Revision: " << out.m_sourceRevision << "\n\n");
    return true;
}
#undef PACKMANIFEST_LOG
