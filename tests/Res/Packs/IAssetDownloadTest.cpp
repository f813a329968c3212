#include <gtest/gtest.h>

#include "Res/Assets/IAssetDesc.h"
#include "Res/Packs/IAssetDownload.h"

namespace iassetdownloadtest {

TEST(IAssetDownloadFactory, SplitsQualifiedNamesOfExactlyTwoParts) {
    struct Case {
        const char* name;
        bool split;
        const char* project;
        const char* asset;
    } cases[] = {
        {"Proj.Asset", true, "Proj", "Asset"},
        {"Proj..Asset", true, "Proj", "Asset"},
        {".Proj.Asset.", true, "Proj", "Asset"},
        {"Proj", false, "", ""},
        {"a.b.c", false, "", ""},
        {"", false, "", ""},
        {".", false, "", ""},
        {"Proj.", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QXString<char> project("unchanged"), asset("unchanged");
        EXPECT_EQ(IAssetDownloadFactory::SplitFullQAssetName(c.name, project, asset), c.split);
        EXPECT_EQ(project, c.split ? c.project : "unchanged");
        EXPECT_EQ(asset, c.split ? c.asset : "unchanged");
    }
}

TEST(IAssetDownloadFactory, WithoutAFactoryNoDownloadIsMade) {
    ASSERT_EQ(IAssetDownloadFactory::installed(), nullptr);
    EXPECT_FALSE(IAssetDownloadFactory::CreateProjectDownload("Proj", "Asset", false, ""));
    EXPECT_FALSE(IAssetDownloadFactory::CreateLooseDownload({}, "work"));
    EXPECT_FALSE(IAssetDownloadFactory::CreateEmptyDownload());
}

} // namespace iassetdownloadtest
