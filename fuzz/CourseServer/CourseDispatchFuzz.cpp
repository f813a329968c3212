// Fuzz target for the course server's dispatch: the input is one request as a client sends it (its first byte
// says whether it came enciphered), read with the server side of Request and handed to the interface it
// names, over the sample course of the build tree and a state of the target's own. An interface may refuse
// with an IException (the dispatcher sends it back); anything else that escapes is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CourseServer/CourseServer.h"
#include "Net/Server/Interface.h"
#include "Net/Wire/Request.h"
#include "Utils/Log/AppLog.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Text/ByteOrder.h"
#include "Utils/Values/IException.h"

namespace {

// <build tree>/courses/sample, the tree being the one that holds this program.
std::filesystem::path sampleCourse() {
    std::error_code ignored;
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
        if (std::filesystem::exists(dir / "CMakeCache.txt", ignored))
            return dir / "courses/sample";
    return {};
}

CourseServer* g_server = nullptr;
char g_folder[] = "/tmp/course-dispatch-fuzz.XXXXXX";

// The state goes with the process.
void removeState() {
    delete g_server;
    g_server = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    AppLog::setMaxLogLevel(AppLog::kEmergency);
    if (mkdtemp(g_folder) == nullptr)
        std::abort();
    std::atexit(&removeState);
    CourseServer::Options options;
    options.course = sampleCourse();
    options.state = std::filesystem::path(g_folder) / "state.sqlite";
    g_server = new CourseServer(options);
    std::string error;
    if (!g_server->open(error))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    MemStorage bytes(true);
    bytes.m_buffer.assign(data + 1, data + size);
    Request request("", "");
    try {
        request.construct(bytes, ByteOrder(ByteOrder::sm_hostByteOrder));
    } catch (const IException&) {
        return 0; // no message: the connection's reader drops it
    }
    request.secure((data[0] & 1) != 0);
    CountedPointer<Interface> iface = g_server->interfaceNamed(request.interfaceName());
    if (!iface)
        return 0;
    try {
        DispatchResult result;
        iface->dispatch(request, result);
    } catch (const IException&) {
        // Refused: the dispatcher answers with the exception.
    }
    return 0;
}
