#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Packs/IAssetDownload.h"

namespace iassetdownloadtest {

TEST(IAssetDownloadFactory, SplitsQualifiedNamesOfExactlyTwoSegments) {
    struct Case {
        const char* name;
        bool split;
        const char* project;
        const char* asset;
    } cases[] = {
        // Every segment between dots counts, empty ones too; a trailing dot adds an empty last segment.
        {"a.b", true, "a", "b"},
        {"a.", true, "a", ""},
        {".b", true, "", "b"},
        {".", true, "", ""},
        {"a", false, "", ""},
        {"a.b.c", false, "", ""},
        {"a..b", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXString<char> project("unchanged"), asset("unchanged");
        EXPECT_EQ(IAssetDownloadFactory::SplitFullQAssetName(c.name, project, asset), c.split);
        EXPECT_EQ(project, c.split ? c.project : "unchanged");
        EXPECT_EQ(asset, c.split ? c.asset : "unchanged");
    }
}

// Without an installed factory the built-in one answers, which makes nothing while networking is not ready.
TEST(IAssetDownloadFactory, BeforeNetworkingIsReadyNoDownloadIsMade) {
    ASSERT_EQ(IAssetDownloadFactory::installed(), nullptr);
    EXPECT_FALSE(IAssetDownloadFactory::CreateProjectDownload("Proj", "Asset", false, ""));
    EXPECT_FALSE(IAssetDownloadFactory::CreateLooseDownload({}, "work"));
    EXPECT_FALSE(IAssetDownloadFactory::CreateEmptyDownload());
    EXPECT_FALSE(IAssetDownloadFactory::CreateStandaloneDownload("Proj", "Asset", false));
}

} // namespace iassetdownloadtest
