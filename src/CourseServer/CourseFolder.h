// CourseFolder: a course as the course builder writes it, read by the course server. The folder holds
//   course.ini     [Course] Name, Domain, and the project oids under [Projects] (project name = oid);
//   learners.ini   one section per learner account (the builder's output: password hashes, never passwords);
//   store/         a file-system asset store of every scene, asset bag, script class, image and sound;
//   packs/         the pack files and their manifests, served over HTTP;
//   routing/       the routing files of the curriculum.
// docs/courses.md describes each file.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

class AConfigFile;

class CourseFolder {
public:
    // Reads course.ini; `error` says what is missing when the folder is no complete built course (course.ini
    // with [Course] Name, store/, routing/index.ini, packs/ and the global manifest course.ini names).
    static std::unique_ptr<CourseFolder> open(const std::filesystem::path& root, std::string& error);
    ~CourseFolder();

    const std::filesystem::path& root() const noexcept { return m_root; }
    std::filesystem::path store() const { return m_root / "store"; }
    std::filesystem::path packs() const { return m_root / "packs"; }
    std::filesystem::path routing() const { return m_root / "routing"; }
    std::filesystem::path learners() const { return m_root / "learners.ini"; }

    // course.ini, read-only.
    const AConfigFile& config() const { return *m_config; }
    const std::string& name() const noexcept { return m_name; }
    const std::string& domain() const noexcept { return m_domain; }

private:
    CourseFolder() = default;

    std::filesystem::path m_root;
    std::unique_ptr<AConfigFile> m_config;
    std::string m_name;
    std::string m_domain;
};
