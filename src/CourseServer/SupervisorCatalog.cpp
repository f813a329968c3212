/*
 * Loads a built course into maps of ready-to-send bytes and stops with an IException at the first
 * fault it finds, so a catalog that exists has passed the checks made here. The constructor reads
 * the routing index, then the projects, then the single settings of course.ini; afterwards there
 * are only const lookups. Numbers from the two ini files go through catalogNumber, which bars 0
 * and so leaves 0 free to mean "none" in the replies. Files are kept whole beside their CRC, and
 * project files are also parsed, to check them and to index their descriptors.
 */
#include "CourseServer/SupervisorCatalog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

#include "CourseServer/CourseFolder.h"
#include "Net/Wire/Request.h"
#include "Platform/FileBytes.h"
#include "Res/Assets/KeyAssetFile.h"
#include "Res/Projects/IAssetProject.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Crypto/Crc32Storage.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"
#include "Utils/Values/IException.h"
#include "Utils/Values/IVariant.h"

namespace {

// A file of the built course that the catalog cannot use.
[[noreturn]] void catalogFault(const std::filesystem::path& file, const std::string& what) {
    throw IException(IException::kInvalidArgument, QXString<char>((file.string() + ": " + what).c_str()));
}

// Returns the whole file or throws, never a partial result. The size is tested before the file is
// loaded, because bytes that exceed one message could not be served later.
ByteString catalogFileBytes(const std::filesystem::path& file) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        catalogFault(file, "missing (" + error.message() + ")");
    if (size > Request::sm_maxMessageSize)
        catalogFault(file, "larger than a message may be");
    std::string bytes;
    int failure = 0;
    if (!Platform::ReadFileBytes(file.string(), bytes, &failure))
        catalogFault(file, std::string("cannot be read (") + std::strerror(failure) + ")");
    return ByteString(
        ByteString::base_type(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Empty input skips the write and yields the checksum of no data.
uint32_t catalogCrc(const ByteString& bytes) {
    Crc32Storage sum(false);
    if (!bytes.empty())
        sum.Write(bytes.data(), static_cast<unsigned int>(bytes.size()));
    return sum.crc32();
}

// Accepts 1 to 4294967295 in the notations of strtoull with base 0: "10" is 10, "0x10" is 16 and
// "010" is 8. Text such as "12a" fails because end stops at the "a", and a leading minus is
// refused since strtoull would wrap it to a large positive value. errno is cleared first, as
// strtoull sets it on overflow but does not clear it on success.
uint32_t catalogNumber(const std::filesystem::path& file, const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value == 0 || value > 0xFFFFFFFFull)
        catalogFault(file, what + " \"" + text + "\" is no number of 1 to 4294967295");
    return static_cast<uint32_t>(value);
}

// Splits at commas into a set, so "3,7,3" gives 3 and 7. Empty text gives an empty set, which is
// how an object without dependencies reads. "3,,7" is refused because its middle item is empty,
// while "3," passes because the loop ends once from reaches the end of the text.
OidSet catalogOids(const std::filesystem::path& file, const std::string& text, const std::string& what) {
    OidSet oids;
    size_t from = 0;
    while (from < text.size()) {
        const size_t comma = text.find(',', from);
        const std::string item =
            text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        oids.insert(catalogNumber(file, item, what));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return oids;
}

// A name that the index gives a routing file: one file name inside routing/.
bool catalogFileNameUsable(const std::string& name) {
    // Barring a leading dot rules out "." and "..", and barring both slashes keeps the joined path
    // directly inside the folder.
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

SupervisorCatalog::SupervisorCatalog(const CourseFolder& course) {
    readRouting(course);
    readProjects(course);
    // An absent key and an empty one both arrive as "" and select the format version built into
    // KeyAssetFile; other text must be a valid number.
    const std::string version = course.config()
                                    .findValue("Supervisor", "RuntimeFormatVersion", IVariant(""), false)
                                    .toString()
                                    .c_str();
    m_runtimeFormatVersion = version.empty() ? KeyAssetFile::kRuntimeFormatVersion
                                             : catalogNumber(course.root() / "course.ini", version,
                                                             "[Supervisor] RuntimeFormatVersion");
    const QXString<char> manifest =
        course.config().findValue("Update", "Manifest", IVariant(""), false).toString();
    // Version is read only when a manifest is named: a course that publishes no update may omit
    // both, but a manifest without a version is a fault.
    if (!manifest.empty()) {
        m_updateManifest = manifest;
        m_updateVersion = catalogNumber(
            course.root() / "course.ini",
            course.config().findValue("Update", "Version", IVariant(""), false).toString().c_str(),
            "[Update] Version");
    }
}

// The test for an empty manifest keeps an empty name from matching a course that publishes
// nothing. On false, version is left untouched.
bool SupervisorCatalog::releaseVersion(const QXString<char>& name, uint32_t& version) const {
    if (m_updateManifest.empty() || name != m_updateManifest)
        return false;
    version = m_updateVersion;
    return true;
}

// Goes through the index in one pass, loading the file behind each entry point and definition, and
// compares the curricula with the entry points at the end.
void SupervisorCatalog::readRouting(const CourseFolder& course) {
    const std::filesystem::path indexPath = course.routing() / "index.ini";
    std::error_code error;
    if (!std::filesystem::is_regular_file(indexPath, error))
        return; // a course without curricula
    ConfigFile index(QXString<char>(indexPath.string().c_str()), false);
    AConfigFile::NameSet sections;
    index.keys(sections);
    auto text = [&](const QXString<char>& section, const char* key) {
        return std::string(index.findValue(section, key, IVariant(""), false).toString().c_str());
    };
    std::map<uint32_t, uint32_t> curriculumOf;
    for (const QXString<char>& section : sections) {
        const std::string name = section.c_str();
        // The first dot splits the section name: "EntryPoint.12" gives the kind "EntryPoint" and
        // the rest "12". Without a dot the rest is empty, which the number check below refuses for
        // entry points and definitions.
        const size_t dot = name.find('.');
        const std::string kind = name.substr(0, dot);
        const std::string rest = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        if (kind == "Curriculum") {
            // Here the oid comes from the key, not from the section name, so several sections can
            // fill one curriculum: two with Oid 5 and the entry points 12 and 14 give 5 the set
            // 12, 14.
            m_curricula[catalogNumber(indexPath, text(section, "Oid"), "[" + name + "] Oid")].insert(
                catalogNumber(indexPath, text(section, "EntryPoint"), "[" + name + "] EntryPoint"));
            continue;
        }
        if (kind != "EntryPoint" && kind != "Definition")
            catalogFault(indexPath, "has a section [" + name + "] of no known kind");
        Served served;
        served.oid = catalogNumber(indexPath, rest, "the oid of [" + name + "]");
        served.name = text(section, "Name");
        served.version = catalogNumber(indexPath, text(section, "Version"), "[" + name + "] Version");
        served.depends = catalogOids(indexPath, text(section, "Depends"), "[" + name + "] Depends");
        // An entry point's file bears its Name; a definition's is derived from its oid, so 40 is
        // read from "Deferred40" whatever its Name says.
        const std::string file = kind == "EntryPoint" ? served.name : "Deferred" + std::to_string(served.oid);
        if (!catalogFileNameUsable(file))
            catalogFault(indexPath, "[" + name + "] names no file of routing/");
        served.bytes = catalogFileBytes(course.routing() / file);
        served.crc = catalogCrc(served.bytes);
        if (kind == "EntryPoint") {
            curriculumOf[served.oid] =
                catalogNumber(indexPath, text(section, "Curriculum"), "[" + name + "] Curriculum");
            m_entryPoints[served.oid] = std::move(served);
        } else {
            m_definitions[served.oid] = std::move(served);
        }
    }
    // This waits until the sections are all read, since a curriculum may name an entry point whose
    // section comes later. curriculumOf holds one curriculum per entry point, so if 5 and 6 both
    // name 12, one of them fails here.
    for (const auto& [curriculum, entries] : m_curricula)
        for (uint32_t entry : entries)
            if (m_entryPoints.count(entry) == 0 || curriculumOf[entry] != curriculum)
                catalogFault(indexPath, "the curriculum " + std::to_string(curriculum) +
                                            " names the entry point " + std::to_string(entry) +
                                            ", which the index does not give it");
}

// Fills the name-to-oid map completely before opening any project file, because the root project's
// own list is compared with that map.
void SupervisorCatalog::readProjects(const CourseFolder& course) {
    const VDictionary* listed = course.config().findSection("Projects");
    if (!listed)
        return;
    const std::filesystem::path ini = course.root() / "course.ini";
    for (const auto& [name, value] : *listed)
        m_projectOids[name] =
            catalogNumber(ini, value.toString().c_str(), "[Projects] " + std::string(name.c_str()));
    for (const auto& [name, oid] : m_projectOids) {
        Served served;
        served.oid = oid;
        served.name = name.c_str();
        // Project versions are fixed at 1, so a changed project is recognized by its checksum
        // alone.
        served.version = 1;
        const std::filesystem::path file = course.root() / "projects" / std::to_string(oid);
        served.bytes = catalogFileBytes(file);
        served.crc = catalogCrc(served.bytes);
        std::map<QXString<char>, uint32_t> projectList;
        try {
            MemStorage data(served.bytes, false);
            Request message("", "");
            IAssetProject::readProjectMessage(data, message);
            // The root project's message holds a map of project names to oids; the others hold a
            // list of asset descriptors.
            if (name == "/") {
                message >> projectList;
            } else {
                // The guard is set anew for each project and stays in force until its whole list
                // has been read.
                ThreadFixupMapGuard numbering(AThreadFixupMap::kCleanDefault);
                std::list<CountedPointer<IAssetDesc>> descs;
                message >> descs;
                for (const CountedPointer<IAssetDesc>& desc : descs)
                    if (desc)
                        m_descriptors[{desc->m_name, IAssetDesc::typeToString(desc->m_type)}] = desc;
            }
        } catch (const IException& e) {
            // The parser's message is passed on with the file's path in front, so the fault shows
            // which project is damaged.
            catalogFault(file, std::string("is no project data: ") + e.message().c_str());
        }
        // For a project other than the root the list is empty and nothing is compared. What the
        // root lists must have the same oid in course.ini.
        for (const auto& [project, projectOid] : projectList)
            if (m_projectOids.count(project) == 0 || m_projectOids.at(project) != projectOid)
                catalogFault(file, "lists the project " + std::string(project.c_str()) +
                                       " otherwise than course.ini [Projects]");
        m_projects[oid] = std::move(served);
    }
    // An empty [Projects] section passes; one that names projects must include the root.
    if (!m_projectOids.empty() && m_projectOids.count("/") == 0)
        catalogFault(ini, "[Projects] names no root project \"/\"");
}

CountedPointer<IAssetDesc> SupervisorCatalog::descriptor(const QXString<char>& name,
                                                         const QXString<char>& type) const {
    // Both parts of the key must match exactly, so a scene and an asset bag may share a name.
    const auto found = m_descriptors.find({name, type});
    return found == m_descriptors.end() ? CountedPointer<IAssetDesc>() : found->second;
}
