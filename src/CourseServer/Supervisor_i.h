// Supervisor_i: the course server's "Supervisor", the server side of the program's resource supervisor
// client (IResSuper, ISupervisor) for what the program asks of it on its way through a course:
//   getUserEntryPoints  a learner's entry points: only for a learner with an open session from the asking
//                       address (the command names the learner, it carries no session token); any other
//                       learner is refused (IException 4)
//   getStartPoints      the streamed start nodes of entry points; false when any oid asked for is unknown
//   getAGDefn           a graph definition, validated against the copy the caller holds
//   getCurriculumInfo   the entry points of each curriculum asked for that the course has
//   getProjectOid(s), getAssetProjects   the asset projects
//   getAssetDesc, getAssetVer            the descriptors of the course store's scenes and asset bags
//   getPubRTFormatVersion                the published runtime format version
//   getGlobalManifestChecksum            the checksum of a pack context's global manifest
// Every other command of the client's table (publishing, assigning and deleting curricula, wiping caches,
// schedules, whole curricula, file times, ...) is refused with IException 3073 before anything is read.
// What is served comes from SupervisorCatalog, read when the server opens.
#pragma once

#include <memory>

#include "Net/Server/Interface.h"

class CourseServer;
class SupervisorCatalog;

class Supervisor_i : public Interface {
public:
    Supervisor_i(CourseServer& server, std::shared_ptr<const SupervisorCatalog> catalog);
    ~Supervisor_i() override;

    bool dispatch(Request& request) override;

private:
    void userEntryPoints(Request& r);
    void startPoints(Request& r);
    void graphDefinition(Request& r);
    void curriculumInfo(Request& r);
    void projectOid(Request& r);
    void projectOids(Request& r);
    void assetProjects(Request& r);
    void assetDesc(Request& r);
    void assetVer(Request& r);
    void pubRTFormatVersion(Request& r);
    void globalManifestChecksum(Request& r);

    CourseServer& m_server;
    std::shared_ptr<const SupervisorCatalog> m_catalog;
};
