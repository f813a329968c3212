// The stored form of what the course server hands out for the curriculum and the asset projects: one complete
// Request message (header, values, end marker) compressed as one gzip member, the form in which routing packs
// and the server's "Supervisor" interface deliver graphs and project data and in which the program reads them
// (IAGStreamStorage, IAssetProject). Writing is deterministic: no file name or time in the gzip header.
#pragma once

#include <filesystem>

#include "Utils/Text/QXString.h"

class Request;

namespace coursebuild {

struct BuildContext;

// Finalises `message` (no reply expected) and returns its bytes gzip-compressed at level 6.
ByteString gzipMessage(Request& message);

// Writes one file of the built course whole (a temporary file renamed over it); false, recorded in `ctx`,
// when that fails.
bool writeBuiltFile(BuildContext& ctx, const std::filesystem::path& file, const ByteString& bytes);

} // namespace coursebuild
