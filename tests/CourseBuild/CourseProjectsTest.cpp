// The asset-project step of the course builder: the store's run-time scenes and asset bags become the
// descriptors of their projects, and the root project lists the projects by oid, in the data form the
// program's asset projects read (IAssetProject::readProjectMessage); an asset outside any project fails the
// build.
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "CourseBuild/CourseBuild.h"
#include "CourseBuild/CourseOids.h"
#include "Net/Wire/Request.h"
#include "Res/Assets/IAssetDesc.h"
#include "Res/Projects/IAssetProject.h"
#include "TestSupport/RoutedCourse.h"
#include "TestSupport/ScopedTempDir.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Threads/ThreadFixupMapGuard.h"

namespace courseprojectstest {

namespace fs = std::filesystem;
using coursebuild::CourseOids;

// The project data of `oid` in the built course, opened as the program opens it.
void readProject(const fs::path& output, uint32_t oid, Request& message) {
    // The step names a project's file after its oid in decimal, so the number alone gives the
    // path. A file that cannot be opened is not reported here: the text stays empty and the reader
    // gets no bytes.
    std::ifstream in(output / "projects" / std::to_string(oid), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text is handed over with its length, so zero bytes inside the project data survive; a
    // conversion from a C string would stop at the first of them.
    MemStorage data(
        ByteString(ByteString::base_type(reinterpret_cast<const unsigned char*>(text.data()), text.size())),
        false);
    IAssetProject::readProjectMessage(data, message);
}

// Builds from four store names and follows the oids outwards: the course ini must list the three
// projects, the file of "/" must map the two others to their oids, and the file of Sample must
// hold its two descriptors.
TEST(CourseProjectsTest, TheStoresScenesAndBagsBecomeTheirProjectsDescriptors) {
    testsupport::ScopedTempDir dir;
    coursebuild::BuildContext ctx;
    testsupport::prepareBuild(ctx, testsupport::routedCourseSources(), dir / "out");
    testsupport::putStoreAssets(ctx.store(), {{"QX\\Sample\\Hello.irt", 3},
                                              {"QX\\Sample\\Shapes.iab", 2},
                                              {"QX\\Main\\OrrindalLogin.irt", 1},
                                              {"media\\hello.png", 4}});
    ASSERT_TRUE(coursebuild::buildProjects(ctx)) << testsupport::faultsOf(ctx);

    // An oid is derived from the text "project:" and the project's name, so the test can work out
    // the expected numbers without asking the build for them.
    const std::map<std::string, uint32_t> oids{{"/", CourseOids::of("project:/")},
                                               {"Main", CourseOids::of("project:Main")},
                                               {"Sample", CourseOids::of("project:Sample")}};
    const VDictionary* listed = ctx.courseIni->findSection("Projects");
    ASSERT_TRUE(listed);
    // A map sorts the entries by name, so their order in the ini does not matter. A value that
    // does not start with a number makes std::stoul throw, which fails the test.
    std::map<std::string, uint32_t> written;
    for (const auto& [name, oid] : *listed)
        written[name.c_str()] = static_cast<uint32_t>(std::stoul(oid.toString().c_str()));
    EXPECT_EQ(written, oids);

    Request root("", "");
    readProject(ctx.output, oids.at("/"), root);
    std::map<QXString<char>, uint32_t> projectList;
    root >> projectList;
    EXPECT_EQ(projectList,
              (std::map<QXString<char>, uint32_t>{{"Main", oids.at("Main")}, {"Sample", oids.at("Sample")}}));

    Request sample("", "");
    readProject(ctx.output, oids.at("Sample"), sample);
    ThreadFixupMapGuard numbering(AThreadFixupMap::kCleanDefault);
    std::list<CountedPointer<IAssetDesc>> descs;
    sample >> descs;
    std::vector<std::tuple<std::string, uint32_t, int>> read;
    for (const CountedPointer<IAssetDesc>& desc : descs)
        read.emplace_back(desc->m_name.c_str(), desc->m_revision, desc->m_type);
    // The comparison keeps the order of the list. QX\Sample\Hello.irt at revision 3 comes back as
    // Sample.Hello with 3: the leading QX and the extension are gone, and the type tells a scene
    // (.irt) from a bag (.iab).
    EXPECT_EQ(read, (std::vector<std::tuple<std::string, uint32_t, int>>{
                        {"Sample.Hello", 3, KeyAssetFile::kSceneRuntime},
                        {"Sample.Shapes", 2, KeyAssetFile::kAssetBagRuntime}}));
}

// QX\Lonely.irt has no directory between QX and the file name, which is where the other test's
// assets carry their project.
TEST(CourseProjectsTest, AnAssetOutsideAnyProjectFailsTheBuild) {
    testsupport::ScopedTempDir dir;
    coursebuild::BuildContext ctx;
    testsupport::prepareBuild(ctx, testsupport::routedCourseSources(), dir / "out");
    testsupport::putStoreAssets(ctx.store(), {{"QX\\Lonely.irt", 1}});
    EXPECT_FALSE(coursebuild::buildProjects(ctx));
    const std::string faults = testsupport::faultsOf(ctx);
    EXPECT_NE(faults.find("QX/Lonely.irt: is in no project"), std::string::npos) << faults;
    // The failing step must not leave even the directory of the project files behind.
    EXPECT_FALSE(fs::exists(ctx.output / "projects"));
}

} // namespace courseprojectstest
