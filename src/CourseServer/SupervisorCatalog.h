// SupervisorCatalog: what the course server's "Supervisor" interface hands out, read once when the server
// opens the built course and never changed afterwards (so any number of requests may read it at once):
//   routing/index.ini, routing/<entry name>, routing/Deferred<oid>   the curricula, their entry points (the
//       streamed start nodes) and the graph definitions, each kept as the bytes the course builder wrote;
//   course.ini [Projects], projects/<oid>   the asset projects' data, and the asset descriptors they hold;
//   course.ini [Supervisor] RuntimeFormatVersion   the runtime format version the server publishes;
//   course.ini [Update] Manifest, Version   the program update the course publishes: its manifest's name and
//       version (the manifest, its signature and its files are in store/).
// Checksums are the CRC-32 of the bytes served, as the program checks them. docs/courses.md describes the
// files.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "Res/Assets/IAssetDesc.h"
#include "Supervisor/Api/OidSet.h"
#include "Utils/System/ITime.h"
#include "Utils/Text/QXString.h"

class CourseFolder;

class SupervisorCatalog {
public:
    // One object served as stored bytes, with what identifies its state.
    struct Served {
        uint32_t oid = 0;
        std::string name;
        ByteString bytes;
        uint32_t crc = 0;
        uint32_t version = 0;
        OidSet depends;
    };

    // Reads everything; IException naming the file and the fault when the built course is damaged.
    explicit SupervisorCatalog(const CourseFolder& course);

    // oid -> entry points of that curriculum.
    const std::map<uint32_t, OidSet>& curricula() const noexcept { return m_curricula; }
    const std::map<uint32_t, Served>& entryPoints() const noexcept { return m_entryPoints; }
    const std::map<uint32_t, Served>& definitions() const noexcept { return m_definitions; }
    const std::map<uint32_t, Served>& projects() const noexcept { return m_projects; }
    // Project name -> oid; "/" is the root project.
    const std::map<QXString<char>, uint32_t>& projectOids() const noexcept { return m_projectOids; }
    uint32_t runtimeFormatVersion() const noexcept { return m_runtimeFormatVersion; }
    // When the catalog was read: the time stamp of the learners' entry-point lists.
    const ITime& listed() const noexcept { return m_listed; }

    // The descriptor of a store asset by its full name ("<project>.<name>") and one-letter type ("S" scene,
    // "A" asset bag, as the program asks); null when the course has none.
    CountedPointer<IAssetDesc> descriptor(const QXString<char>& name, const QXString<char>& type) const;
    // The version of a release of the program by its manifest's name ("R", as the program's update asks):
    // the published update's; false for any other name, and when the course publishes none.
    bool releaseVersion(const QXString<char>& name, uint32_t& version) const;

private:
    void readRouting(const CourseFolder& course);
    void readProjects(const CourseFolder& course);

    std::map<uint32_t, OidSet> m_curricula;
    std::map<uint32_t, Served> m_entryPoints;
    std::map<uint32_t, Served> m_definitions;
    std::map<uint32_t, Served> m_projects;
    std::map<QXString<char>, uint32_t> m_projectOids;
    std::map<std::pair<QXString<char>, QXString<char>>, CountedPointer<IAssetDesc>> m_descriptors;
    uint32_t m_runtimeFormatVersion = 0;
    QXString<char> m_updateManifest;
    uint32_t m_updateVersion = 0;
    ITime m_listed;
};
