// Courses a road test builds for itself: a course's sources copied into the test's folder (the sample
// course's, or a folder of tests/data), changed in a place or two, and built by the course builder of the
// build tree, as an author builds a course.
//
//     const std::filesystem::path sources = roadfixture::copySampleSources(m_dir / "broken-sources");
//     EXPECT_TRUE(roadfixture::replaceInFile(sources / "scripts/Sample/Counting.java", "a", "b"));
//     return roadfixture::buildCourse(sources, m_dir / "broken");
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport/FileContents.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/World/Processes.h"

namespace roadfixture {

// The sample course's sources (courses/sample of the source tree) copied to `folder`; the folder.
inline std::filesystem::path copySampleSources(const std::filesystem::path& folder) {
    std::filesystem::copy(testsupport::sourceDir() + "/courses/sample", folder,
                          std::filesystem::copy_options::recursive);
    return folder;
}

// javac and the reference Python named to the builder, as the build of the courses names them.
inline const testsupport::Args kBuildTools = {"--javac", "javac", "--python", "/usr/bin/python3"};

// Builds the course of `sources` into `built` with the build tree's course builder (the program's script
// classes on the class path, the source tree's class converter) and `extra` arguments; the built course.
inline std::string buildCourse(const std::filesystem::path& sources, const std::filesystem::path& built,
                               const testsupport::Args& extra = kBuildTools) {
    const std::string tree = testsupport::buildTree();
    testsupport::Args command = {tree + "/bin/orrindal-course-build",
                                 sources.string(),
                                 built.string(),
                                 "--classpath",
                                 tree + "/src/KelvoryApp/scripts/javac",
                                 "--classconv",
                                 testsupport::sourceDir() + "/tools/classconv.py"};
    command.insert(command.end(), extra.begin(), extra.end());
    testsupport::runProgram(command);
    return built.string();
}

// Replaces the first `from` in the file (the first after `after`, itself found first, when given) by `to`;
// false when either is missing.
inline bool replaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to,
                          const std::string& after = "") {
    std::string contents = testsupport::readFile(file.string());
    const size_t anchor = contents.find(after);
    const size_t at = anchor == std::string::npos ? anchor : contents.find(from, anchor);
    if (at == std::string::npos)
        return false;
    contents.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << contents;
    return true;
}

} // namespace roadfixture
