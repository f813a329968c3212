#include "CourseBuild/CourseBuild.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include "CourseBuild/CourseChecks.h"
#include "CourseBuild/CourseSourceText.h"

#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace coursebuild {

BuildContext::BuildContext() = default;
BuildContext::~BuildContext() = default;

bool BuildContext::fail(const std::filesystem::path& file, const std::string& what) {
    errors.push_back(file.string() + ": " + what);
    return false;
}

std::string mediaAssetBase(const std::string& stem) {
    return "media\\" + stem;
}

namespace {

// The steps into ctx.output, then course.ini; false when any step failed.
bool buildSteps(BuildContext& ctx, const QXString<char>& name, const QXString<char>& domain) {
    std::error_code error;
    std::filesystem::create_directories(ctx.store(), error);
    std::filesystem::create_directories(ctx.packs(), error);
    std::filesystem::create_directories(ctx.routing(), error);
    if (error)
        return ctx.fail(ctx.output, "cannot make the output folder: " + error.message());

    ctx.courseIni =
        std::make_unique<ConfigFile>(QXString<char>((ctx.output / "course.ini").string().c_str()), true);
    ctx.courseIni->insert("Course", "Name", IVariant(name));
    ctx.courseIni->insert("Course", "Domain", IVariant(domain));

    bool ok = true;
    for (bool (*step)(BuildContext&) :
         {checkLearnerSections, buildLearners, buildRouting, buildScripts, buildImages, buildSounds,
          buildScenes, buildProjects, buildPacks, buildUpdate})
        ok = step(ctx) && ok;
    // The digests cover what every step wrote.
    if (!ok || !buildDigests(ctx))
        return false;

    if (!ctx.courseIni->commit())
        return ctx.fail(ctx.output / "course.ini", "cannot write");
    return true;
}

// A folder beside the output (same parent, so that it can be renamed into place) that the build writes into;
// removed with whatever it holds unless it was moved into place.
class StagingFolder {
public:
    explicit StagingFolder(const std::filesystem::path& output) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(output, error);
        if (error || absolute.filename().empty())
            return;
        std::filesystem::create_directories(absolute.parent_path(), error);
        std::string pattern =
            (absolute.parent_path() / ("." + absolute.filename().string() + ".building-XXXXXX")).string();
        if (!error && mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~StagingFolder() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }

    // Puts the folder in the place of `output` at once (an earlier build there is swapped out and removed);
    // false with the reason.
    bool moveInto(const std::filesystem::path& output, std::string& why) {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(output, error))) {
            if (::rename(m_path.c_str(), output.c_str()) != 0) {
                why = std::strerror(errno);
                return false;
            }
            m_path.clear();
            return true;
        }
        // The earlier build and the new one change places in one step, so a server never finds the output
        // missing or half there; the earlier one is then removed from the staging place.
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, output.c_str(), RENAME_EXCHANGE) == 0)
            return true;
        if (errno != EINVAL && errno != ENOSYS) {
            why = std::strerror(errno);
            return false;
        }
        // A file system without the exchange: the earlier build moves aside first.
        const std::filesystem::path aside = m_path.string() + ".old";
        if (::rename(output.c_str(), aside.c_str()) != 0 || ::rename(m_path.c_str(), output.c_str()) != 0) {
            why = std::strerror(errno);
            return false;
        }
        m_path = aside;
        return true;
    }

private:
    std::filesystem::path m_path;
};

} // namespace

bool buildCourse(BuildContext& ctx) {
    std::error_code error;
    const std::filesystem::path sourceIni = ctx.source / "course.ini";
    if (!std::filesystem::is_regular_file(sourceIni, error))
        return ctx.fail(sourceIni, "missing: a course names itself in [Course] Name and Domain");
    // Every text source is UTF-8 before any step reads one.
    if (!checkSourceEncodings(ctx))
        return false;
    ConfigFile source(QXString<char>(sourceIni.string().c_str()), false);
    const QXString<char> name = source.findValue("Course", "Name", IVariant(""), false).toString();
    const QXString<char> domain = source.findValue("Course", "Domain", IVariant(""), false).toString();
    if (name.empty())
        return ctx.fail(sourceIni, "[Course] Name is missing");

    // The course is built in a fresh folder beside the output and takes the output's place only when every
    // step passed: a refused build leaves nothing a server could serve as a course (a half-built course
    // answers every login with no lessons), and an earlier build stays as it was.
    const std::filesystem::path output = ctx.output;
    StagingFolder staging(output);
    if (staging.path().empty())
        return ctx.fail(output, "cannot make a folder beside it to build in");
    ctx.output = staging.path();
    const bool built = buildSteps(ctx, name, domain);
    ctx.courseIni.reset();
    ctx.output = output;
    if (!built)
        return false;
    std::string why;
    if (!staging.moveInto(output, why))
        return ctx.fail(output, "cannot put the built course in place: " + why);
    return true;
}

} // namespace coursebuild
