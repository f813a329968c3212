// DefaultsFile: the check of the program's "defaults.ini" before start-up builds on it. The file names the
// stores and the login scene; a damaged one would otherwise only show much later, as scenes that cannot be
// found (and a box that blames the network).
#pragma once

#include <string>

namespace DefaultsFile {

// Empty when the file at `path` can be used; otherwise what is wrong with it, as one sentence without a
// final full stop: that it cannot be read (with the system's reason), that it is no text, the first line that
// is neither a comment, a "[section]" nor "key = value", or the first known setting whose value is of the wrong
// kind (a truth value, a whole number, a scene name "Project.Name"). A missing file is the caller's case
// and is not checked here.
std::string problem(const std::string& path);
// The same check of the file's text (a UTF-8 byte-order mark at its start is skipped).
std::string problemInText(std::string text);

} // namespace DefaultsFile
