// Courses for the tests of the routing and asset-project steps and of the course server's "Supervisor"
// interface, built with the builder's own steps (learners, routing, projects) and not the others, so that
// placeholder scene sources stay unread. A store is filled as the scene step leaves it: run-time scenes and
// asset bags recorded at their revisions by the program's file-system store.
//
//     testsupport::ScopedTempDir dir;
//     coursebuild::BuildContext ctx;
//     testsupport::prepareBuild(ctx, testsupport::dataPath("CourseBuild/routing_course"), dir / "out");
//     ASSERT_TRUE(coursebuild::buildRouting(ctx)) << testsupport::faultsOf(ctx);
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "Res/Files/ASFileSystem.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Config/ConfigFile.h"
#include "Utils/Values/IVariant.h"

namespace testsupport {

// The routing tests' course sources.
inline std::string routedCourseSources() {
    return dataPath("CourseBuild/routing_course");
}

// Every fault of a build, one per line.
inline std::string faultsOf(const coursebuild::BuildContext& ctx) {
    std::string text;
    for (const std::string& line : ctx.errors)
        text += line + "\n";
    return text;
}

// `ctx` over `source` into an empty `output`, as the builder prepares it before its steps.
inline void prepareBuild(coursebuild::BuildContext& ctx, const std::filesystem::path& source,
                         const std::filesystem::path& output) {
    ctx.courseIni.reset(); // an earlier build's course.ini goes to its own output first
    ctx.errors.clear();
    ctx.source = source;
    ctx.output = output;
    std::error_code ignored;
    std::filesystem::remove_all(output, ignored);
    for (const std::filesystem::path& folder : {ctx.store(), ctx.packs(), ctx.routing()})
        std::filesystem::create_directories(folder, ignored);
    ctx.courseIni = std::make_unique<ConfigFile>(QXString<char>((output / "course.ini").c_str()), true);
    ConfigFile sources(QXString<char>((source / "course.ini").c_str()), false);
    for (const char* key : {"Name", "Domain"})
        ctx.courseIni->insert("Course", key, sources.findValue("Course", key, IVariant(""), false));
}

// Run-time assets of the store ("QX\<P>\<N>.irt" or ".iab") at their revisions.
inline void putStoreAssets(const std::filesystem::path& store,
                           const std::vector<std::pair<std::string, uint32_t>>& assets) {
    ASFileSystem files(QXString<char>(store.c_str()), 64);
    for (const auto& [name, revision] : assets)
        ASSERT_TRUE(files.create(FileVer(QXString<char>(name.c_str()), revision, 0))) << name;
}

// The routing tests' course with the sample course's learner accounts, built into `output` with a store
// holding `assets`; `courseIni` is appended to the sources' course.ini. The faults, empty when it was built.
inline std::string buildRoutedCourse(const std::filesystem::path& scratch,
                                     const std::filesystem::path& output,
                                     const std::vector<std::pair<std::string, uint32_t>>& assets,
                                     const std::string& courseIni = "") {
    const std::filesystem::path source = scratch / "routed-course";
    std::error_code ignored;
    std::filesystem::remove_all(source, ignored);
    std::filesystem::create_directories(scratch, ignored);
    std::filesystem::copy(routedCourseSources(), source, std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(sourceDir() + "/courses/sample/learners.ini", source / "learners.ini");
    std::ofstream(source / "course.ini", std::ios::app) << courseIni;
    coursebuild::BuildContext ctx;
    prepareBuild(ctx, source, output);
    putStoreAssets(ctx.store(), assets);
    const bool built = coursebuild::buildLearners(ctx) && coursebuild::buildRouting(ctx) &&
                       coursebuild::buildProjects(ctx) && ctx.courseIni->commit();
    return built ? std::string() : "not built:\n" + faultsOf(ctx);
}

} // namespace testsupport
