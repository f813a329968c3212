#include "CourseBuild/CourseBuild.h"

#include "CourseBuild/CourseChecks.h"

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

bool buildCourse(BuildContext& ctx) {
    std::error_code error;
    const std::filesystem::path sourceIni = ctx.source / "course.ini";
    if (!std::filesystem::is_regular_file(sourceIni, error))
        return ctx.fail(sourceIni, "missing: a course names itself in [Course] Name and Domain");
    ConfigFile source(QXString<char>(sourceIni.string().c_str()), false);
    const QXString<char> name = source.findValue("Course", "Name", IVariant(""), false).toString();
    const QXString<char> domain = source.findValue("Course", "Domain", IVariant(""), false).toString();
    if (name.empty())
        return ctx.fail(sourceIni, "[Course] Name is missing");

    // A fresh output: nothing of an earlier build may stay behind.
    std::filesystem::remove_all(ctx.output, error);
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

} // namespace coursebuild
