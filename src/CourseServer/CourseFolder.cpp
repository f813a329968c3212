/*
 * Opens a built course folder and refuses an unfinished one. open() needs course.ini first, reads
 * the name and domain from it, then looks for what a finished build leaves behind. Those checks
 * use the path accessors, so m_root must be set before them. A refusal returns null with `error`
 * filled in, and the half-made object goes with its unique_ptr.
 */
#include "CourseServer/CourseFolder.h"

#include <string>
#include <vector>

#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

std::unique_ptr<CourseFolder> CourseFolder::open(const std::filesystem::path& root, std::string& error) {
    std::error_code ignored;
    const std::filesystem::path ini = root / "course.ini";
    if (!std::filesystem::is_regular_file(ini, ignored)) {
        error =
            "no course at " + root.string() + ": " + ini.string() + " is missing (build the course first)";
        return nullptr;
    }
    std::unique_ptr<CourseFolder> course(new CourseFolder);
    // Absolute, so the paths derived from it do not shift with a later change of the working
    // directory.
    course->m_root = std::filesystem::absolute(root, ignored);
    course->m_config = std::make_unique<ConfigFile>(QXString<char>(ini.string().c_str()), false);
    course->m_name = course->m_config->findValue("Course", "Name", IVariant(""), false).toString().c_str();
    course->m_domain =
        course->m_config->findValue("Course", "Domain", IVariant(""), false).toString().c_str();
    if (course->m_name.empty()) {
        error = ini.string() + " names no course ([Course] Name)";
        return nullptr;
    }
    // What every build writes: a folder without it is no complete course (a build that stopped half-way
    // would answer every login with no lessons).
    std::vector<std::string> missing;
    if (!std::filesystem::is_directory(course->store(), ignored))
        missing.push_back("store/");
    if (!std::filesystem::is_regular_file(course->routing() / "index.ini", ignored))
        missing.push_back("routing/index.ini");
    // Remembered because the manifest lies under packs/: without the folder only "packs/" is
    // reported, not its manifest too.
    const bool packs = std::filesystem::is_directory(course->packs(), ignored);
    if (!packs)
        missing.push_back("packs/");
    const std::string context =
        course->m_config->findValue("Packs", "Context", IVariant(""), false).toString().c_str();
    const std::string manifest =
        course->m_config->findValue("Packs", "GlobalManifest", IVariant(""), false).toString().c_str();
    // An empty GlobalManifest skips this check. Context "a" with GlobalManifest "7" asks for
    // packs/a/global.7.manifest.
    if (packs && !manifest.empty()) {
        const std::string file = "packs/" + context + "/global." + manifest + ".manifest";
        if (!std::filesystem::is_regular_file(course->m_root / file, ignored))
            missing.push_back(file + " (course.ini [Packs] GlobalManifest)");
    }
    if (!missing.empty()) {
        error = "no complete course at " + root.string() + ": ";
        for (size_t i = 0; i < missing.size(); ++i)
            error += (i == 0 ? "" : ", ") + missing[i];
        error += missing.size() == 1 ? " is missing" : " are missing";
        error += " (the build did not finish: build the course again)";
        return nullptr;
    }
    return course;
}

// Defined here because the header only forward-declares AConfigFile, and unique_ptr needs the
// complete type to delete it.
CourseFolder::~CourseFolder() = default;
