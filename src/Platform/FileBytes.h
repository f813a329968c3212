// Reading files and folders whole, where a read that fails is an answer, never an exception.
// - Platform::ReadFileBytes: a file's bytes read with the system's calls. A read that fails (a disk's
//   error, a folder where a file is meant, a /proc file whose process ended after it was opened) would be
//   thrown by a stream's buffer iterator from inside libstdc++ (basic_filebuf::underflow), past the caller's
//   own check of the stream's state.
// - Platform::FolderEntries: a folder's entries. A range-for over a directory_iterator made with an error
//   code still throws when a later step of the listing fails (operator++ has no error code): a failing
//   disk's folder would end the program there.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace Platform {

// Reads the file at `path` into `out` (replacing its bytes), up to `limit` bytes. Returns true when the file
// was read (to its end or to the limit); false with `*error` (when given) set to the errno of the open or of
// the read that failed, `out` then holding the bytes read before it.
bool ReadFileBytes(const std::string& path, std::string& out, int* error = nullptr,
                   size_t limit = std::string::npos);

// The entries of the folder (without "." and ".."), in the order the system lists them. `error` is set when
// the folder cannot be opened or a step of the listing fails; the entries listed before a failed step are
// kept.
std::vector<std::filesystem::directory_entry> FolderEntries(const std::filesystem::path& folder,
                                                            std::error_code& error);

} // namespace Platform
