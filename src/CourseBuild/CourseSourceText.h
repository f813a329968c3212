// CourseSourceText: the text sources of a course (course.ini, learners.ini, routing/**/*.ini, scenes/*.json,
// bags/*.json, scripts/**/*.java, sounds/*.words, sounds/*.phonemes and the manifest of update/) are UTF-8.
// A file in another encoding (a Windows code page, as some editors save by default) would be taken byte for
// byte: a password hashed from single-byte text that the learner's login never gives, a comparison in a
// criterion that never holds, a scene's text shown garbled. So the builder checks every text source before
// any step reads it, and refuses a file that is not UTF-8 with its line, the column and the first byte that
// is not. A leading byte-order mark, which some editors write, is taken and is no part of the text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace coursebuild {

struct BuildContext;

// Where `text` first stops being well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF, no
// sequence cut short); std::string_view::npos when it is all UTF-8.
size_t firstNonUtf8(std::string_view text);

// `text` without a leading UTF-8 byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text);

// Reads the text source `file` whole, without its byte-order mark. False, with the fault recorded in `ctx`,
// when it cannot be read or is not UTF-8 ("<file>:<line>:<column>: the byte 0xE5 is not UTF-8 ...").
bool readSourceText(BuildContext& ctx, const std::filesystem::path& file, std::string& text);

// Every text source of the course checked with readSourceText; false when any is not UTF-8. Run before the
// steps, which then read only UTF-8.
bool checkSourceEncodings(BuildContext& ctx);

} // namespace coursebuild
