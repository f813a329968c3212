#include "CourseServer/CourseFolder.h"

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
    course->m_root = std::filesystem::absolute(root, ignored);
    course->m_config = std::make_unique<ConfigFile>(QXString<char>(ini.string().c_str()), false);
    course->m_name = course->m_config->findValue("Course", "Name", IVariant(""), false).toString().c_str();
    course->m_domain =
        course->m_config->findValue("Course", "Domain", IVariant(""), false).toString().c_str();
    if (course->m_name.empty()) {
        error = ini.string() + " names no course ([Course] Name)";
        return nullptr;
    }
    return course;
}

CourseFolder::~CourseFolder() = default;
