/*
 * Gathers the course's text sources, reads them one after another and records a fault in the build
 * context for a file that cannot be read or does not decode. checkSourceEncodings drives the rest:
 * it lists files, hands them to readSourceText, and that strips the byte-order mark before
 * firstNonUtf8 looks for a bad sequence. The update manifest comes last, because its name has to
 * be read out of course.ini, which must have passed first.
 */
#include "CourseBuild/CourseSourceText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "CourseBuild/CourseBuild.h"
#include "Platform/FileBytes.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The files of `folder` (and its sub-folders when `deep`) whose extension is `extension`, in path order.
std::vector<fs::path> sourceFiles(const fs::path& folder, const char* extension, bool deep) {
    std::vector<fs::path> out;
    std::error_code error;
    // A missing folder gives an empty list, not a fault, so a course may leave out folders it has
    // no use for.
    if (!fs::is_directory(folder, error))
        return out;
    auto take = [&](const fs::directory_entry& entry) {
        std::error_code ignored;
        // The extension is compared exactly, dot and case included: "a.ini" matches ".ini",
        // "a.INI" does not.
        if (entry.is_regular_file(ignored) && entry.path().extension() == extension)
            out.push_back(entry.path());
    };
    if (deep) {
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            take(*it);
    } else {
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            take(*it);
    }
    // Directory iterators promise no order; sorting makes the faults come out in the same order on
    // each run.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

size_t firstNonUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t more = 0;
        uint32_t cp = 0;
        // The smallest code point that needs a sequence of this length; a lower result means an
        // overlong form. The bytes C0 AF decode to 0x2F, below 0x80, and are refused.
        uint32_t least = 0;
        if ((b & 0xE0) == 0xC0)
            cp = b & 0x1F, more = 1, least = 0x80;
        else if ((b & 0xF0) == 0xE0)
            cp = b & 0x0F, more = 2, least = 0x800;
        else if ((b & 0xF8) == 0xF0)
            cp = b & 0x07, more = 3, least = 0x10000;
        else
            return i;
        // Must come before the loop below, which reads text[i + k] without a bounds check. The
        // subtraction cannot wrap, as i is below the size here.
        if (text.size() - i - 1 < more)
            return i;
        for (size_t k = 1; k <= more; ++k) {
            const auto c = uint8_t(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return i;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, which is
            // above the least value 0x800 and so accepted.
            cp = cp << 6 | (c & 0x3F);
        }
        // The result is the offset of the lead byte even when a later byte of the sequence is the
        // wrong one.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += more + 1;
    }
    return std::string_view::npos;
}

std::string_view withoutByteOrderMark(std::string_view text) {
    // For a text shorter than the mark, substr gives what there is and the comparison fails, so no
    // length check is needed.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

bool readSourceText(BuildContext& ctx, const fs::path& file, std::string& text) {
    std::string bytes;
    int failure = 0;
    if (!Platform::ReadFileBytes(file.string(), bytes, &failure))
        return ctx.fail(file, std::string("cannot read: ") + std::strerror(failure));
    // A view into `bytes`, which therefore has to stay unchanged until the text is copied out
    // below.
    const std::string_view body = withoutByteOrderMark(bytes);
    const size_t bad = firstNonUtf8(body);
    if (bad != std::string_view::npos) {
        const size_t line = size_t(std::count(body.begin(), body.begin() + bad, '\n')) + 1;
        const size_t lineStart = body.rfind('\n', bad);
        const size_t column = lineStart == std::string_view::npos ? bad + 1 : bad - lineStart;
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", unsigned(uint8_t(body[bad])));
        return ctx.fail(file.string() + ":" + std::to_string(line) + ":" + std::to_string(column),
                        std::string("the byte ") + hex +
                            " is not UTF-8: the file is in another encoding (a Windows code page, as some "
                            "editors save); save it as UTF-8");
    }
    // Reached only on success, so a refused file leaves the caller's `text` as it was.
    text.assign(body);
    return true;
}

bool checkSourceEncodings(BuildContext& ctx) {
    std::vector<fs::path> files;
    for (const char* name : {"course.ini", "learners.ini"}) {
        std::error_code ignored;
        if (fs::is_regular_file(ctx.source / name, ignored))
            files.push_back(ctx.source / name);
    }
    for (const auto& [folder, extension, deep] :
         {std::tuple<const char*, const char*, bool>{"routing", ".ini", true},
          {"scenes", ".json", false},
          {"bags", ".json", false},
          {"scripts", ".java", true},
          {"sounds", ".words", false},
          {"sounds", ".phonemes", false}}) {
        const std::vector<fs::path> found = sourceFiles(ctx.source / folder, extension, deep);
        files.insert(files.end(), found.begin(), found.end());
    }
    bool ok = true;
    std::string text;
    for (const fs::path& file : files)
        ok = readSourceText(ctx, file, text) && ok;
    // The update's manifest is text the program reads as its settings; the files beside it are the
    // program's own and are published as they are.
    if (ok && fs::exists(ctx.source / "course.ini")) {
        ConfigFile source(QXString<char>((ctx.source / "course.ini").string().c_str()), false);
        const std::string manifest =
            source.findValue("Update", "Manifest", IVariant(""), false).toString().c_str();
        std::error_code ignored;
        if (!manifest.empty() && manifest.find('/') == std::string::npos &&
            fs::is_regular_file(ctx.source / "update" / manifest, ignored))
            ok = readSourceText(ctx, ctx.source / "update" / manifest, text) && ok;
    }
    return ok;
}

} // namespace coursebuild
