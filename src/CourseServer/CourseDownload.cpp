// "Download" and HTTP: the course's store served by the project's own "Download" service (Download_i) over a
// file-system store on a search path of its own, and the course's packs/ folder served over HTTP/1.1 on a
// second listener (PackHttpServer), whose port the server announces as "http <port>".
#include "CourseServer/CourseFolder.h"
#include "CourseServer/CourseInterfaces.h"
#include "CourseServer/CourseServer.h"
#include "CourseServer/PackHttpServer.h"
#include "Res/Download/Download_i.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace {

constexpr const char* kCourseStoreName = "courseStore";
// The first search path registered: a request that names none is served from it.
constexpr const char* kCourseSearchPath = "course";

} // namespace

void addDownloadInterface(CourseServer& server) {
    auto* service = new Download_i("Download");
    service->addSearchPath(kCourseSearchPath);
    server.addInterface(service);
    server.addService(
        [&server](std::string& error) {
            ConfigFile stores(true);
            stores.insert(kCourseStoreName, "type", IVariant("fs"));
            stores.insert(kCourseStoreName, "path", IVariant(server.course().store().string().c_str()));
            AssetStoreMgr::StoreConfig config;
            config.configuration = &stores;
            AssetStoreMgr::registerPath(kCourseSearchPath, kCourseStoreName, config);

            const uint16_t port =
                PackHttpServer::open(server.course().packs(), server.httpPort(), server.address());
            if (port == 0) {
                error = "cannot serve the packs over HTTP on " + server.address();
                return false;
            }
            server.announce("http " + std::to_string(port));
            return true;
        },
        [] {
            PackHttpServer::close();
            // Pushes and prepared downloads end before the connection manager goes.
            Download_i::shutdown(5);
            AssetStoreMgr::unregisterPath(kCourseSearchPath);
        });
}
