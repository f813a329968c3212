/*
 * Turns a Request into gzip bytes in memory and puts finished bytes on disk; the two functions
 * share no state, so a caller passes the result of the first to the second.
 */
#include "CourseBuild/CourseServedData.h"

#include <cerrno>
#include <cstring>

#include "CourseBuild/CourseBuild.h"
#include "Net/Wire/Request.h"
#include "Utils/Crypto/GzipStorage.h"
#include "Utils/Files/AtomicFileWriter.h"
#include "Utils/Storage/MemStorage.h"

namespace coursebuild {

ByteString gzipMessage(Request& message) {
    message.makeHeaderFinal(false);
    const ByteString& plain = message.buffer().m_buffer;
    MemStorage packed(true);
    {
        GzipStorage gzip(packed, 6);
        if (!plain.empty())
            gzip.Write(plain.data(), static_cast<unsigned int>(plain.size()));
        // Closing ends the gzip member, so m_buffer is complete only after this call.
        gzip.Close();
    }
    return packed.m_buffer;
}

bool writeBuiltFile(BuildContext& ctx, const std::filesystem::path& file, const ByteString& bytes) {
    // A folder that cannot be made is not reported here: the replace below then fails and records
    // the fault.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    if (AtomicFileWriter::replace(QXString<char>(file.string().c_str()), bytes.data(), bytes.size()))
        return true;
    return ctx.fail(file, std::string("cannot write: ") + std::strerror(errno));
}

} // namespace coursebuild
