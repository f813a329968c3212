/*
 * Reads whole files and folder listings, handing system errors back as values. ReadFileBytes grows
 * the caller's string before each read and trims it to what arrived; FolderEntries steps its
 * iterator through the calls that take an error code.
 */
#include "Platform/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Platform {

bool ReadFileBytes(const std::string& path, std::string& out, int* error, size_t limit) {
    out.clear();
    int failure = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = errno;
    } else {
        // A regular file's size is a good first guess; /proc's files say 0 and are read in steps all the
        // same.
        struct stat st {};
        size_t step = 64 * 1024;
        // A 100-byte file is asked for with 101: 100 bytes arrive, and the next read returns 0,
        // the end.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            step = size_t(st.st_size) + 1;
        while (out.size() < limit) {
            step = std::min(step, limit - out.size());
            const size_t had = out.size();
            out.resize(had + step);
            const ssize_t got = ::read(fd, out.data() + had, step);
            if (got < 0) {
                // Takes back the unfilled bytes, so that a retry after EINTR starts at the same
                // place and a failure leaves only bytes really read.
                out.resize(had);
                if (errno == EINTR)
                    continue;
                failure = errno;
                break;
            }
            out.resize(had + size_t(got));
            if (got == 0)
                break;
            step = 64 * 1024;
        }
        ::close(fd);
    }
    if (error != nullptr)
        *error = failure;
    return failure == 0;
}

std::vector<std::filesystem::directory_entry> FolderEntries(const std::filesystem::path& folder,
                                                            std::error_code& error) {
    std::vector<std::filesystem::directory_entry> entries;
    error.clear();
    // The error is tested before the entry is used, so a failed step ends the loop.
    for (std::filesystem::directory_iterator at(folder, error), end; !error && at != end; at.increment(error))
        entries.push_back(*at);
    return entries;
}

} // namespace Platform
