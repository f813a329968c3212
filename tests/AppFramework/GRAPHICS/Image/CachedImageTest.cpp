// Image and palette cache files, written by a Python struct script from the file layouts and read through an
// asset store: the good files load as their tables say, damaged ones give 0 and a log line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "AppFramework/GRAPHICS/Image/QXImage.h"
#include "Res/Files/ASFileSystem.h"
#include "Res/Manager/AssetStoreMgr.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"

namespace cachedimagetest {

// The fixture files in a store on the default search path, written once for the suite. The store knows the
// revision of image files from their header; palettes and damaged files are asked for at revision 0 (any).
class CacheFiles : public testing::Test {
protected:
    // Runs once before the first test of the suite. The order matters: the directory has to exist
    // for the script, the store has to be registered before the search path can name it, and the
    // path has to be there before a test loads by file name.
    static void SetUpTestSuite() {
        sm_dir = new testsupport::ScopedTempDir;
        testsupport::runProgram({"/usr/bin/python3",
                                 testsupport::dataPath("AppFramework/GRAPHICS/image_fixtures.py"),
                                 sm_dir->path()});
        // The counted pointer lives on the heap so that the suite decides when its reference goes,
        // in the teardown, instead of at program exit.
        sm_store =
            new CountedPointer<AssetStore>(new ASFileSystem(QXString<char>(sm_dir->path().c_str()), 0));
        AssetStoreMgr::registerStore("imageFixtures", sm_store->get());
        AssetStoreMgr::StoreConfig config;
        AssetStoreMgr::registerPath("default", "imageFixtures", config);
    }
    // Undoes the setup backwards: the path that names the store goes first, then the store's
    // registration and the suite's reference, and last the directory its files are in.
    static void TearDownTestSuite() {
        AssetStoreMgr::unregisterPath("default");
        AssetStoreMgr::unregisterStore(sm_store->get());
        delete sm_store;
        delete sm_dir;
    }

    static inline testsupport::ScopedTempDir* sm_dir = nullptr;
    static inline CountedPointer<AssetStore>* sm_store = nullptr;

    // Copies the whole block from start to end pointer, so its length is checked along with its
    // bytes. The copy is made before ReturnPtr, which ends the access that GetPtr began.
    static std::vector<uint8_t> pixels(MemoryImage& image) {
        const uint8_t* p = image.GetPtr(true, kMemoryRead);
        const uint8_t* end = image.GetEndPtr();
        std::vector<uint8_t> out(p, end);
        image.ReturnPtr();
        return out;
    }
};

TEST_F(CacheFiles, GoodImagesLoadAsTheirHeadersSay) {
    struct Case {
        const char* name;
        unsigned asset;
        PixelFormat_t format;
        int width, height, stride;
        std::vector<uint8_t> block;
    };
    // 24 bytes are 3 pixels of four bytes in 2 rows, which gives the stride of 12 in the table.
    std::vector<uint8_t> px32;
    for (int i = 1; i <= 24; ++i)
        px32.push_back(uint8_t(i));
    // For the run-length formats the stride equals the width, but the block has the length of its
    // encoded rows: rle4 has 5 pixels in 8 bytes. The plain formats hold stride times height, 4 *
    // 2 = 8 for the palette images.
    const Case cases[] = {
        {"rle3.cach", 11, kPixRLE8, 5, 1, 5, {3, 0, 2, 7, 9}},
        {"rle4.cach", 12, kPixRLEAlpha8, 5, 1, 5, {254, 4, 5, 128, 0, 1, 0, 0}},
        {"runs8.cach", 13, kPixPalette8, 4, 2, 4, {7, 7, 1, 2, 3, 3, 3, 3}},
        {"short8.cach", 14, kPixPalette8, 4, 2, 4, {7, 7, 1, 2, 0, 0, 0, 0}},
        {"px32.cach", 15, kPix32, 3, 2, 12, px32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedPointer<QXImage> image(new QXImage);
        // Load returns the version found in the file, not the 1 that was asked for.
        EXPECT_EQ(image->Load(c.name, 1), c.asset);
        EXPECT_EQ(image->GetLoadState(), 6);
        EXPECT_EQ(image->GetPixelFormat(), c.format);
        EXPECT_EQ(image->GetWidth(), c.width);
        EXPECT_EQ(image->GetHeight(), c.height);
        EXPECT_EQ(image->GetStride(), c.stride);
        EXPECT_EQ(pixels(*image), c.block);
        EXPECT_EQ(image->GetFormatVersion(), c.format == kPixRLE8 ? 0x10003u : 0x10004u);
    }
    CountedPointer<QXImage> rle(new QXImage);
    rle->Load("rle3.cach", 1);
    EXPECT_EQ(rle->GetFirstKeptValue(), -7);
    EXPECT_EQ(rle->GetSecondKeptValue(), 300);
    IRGB colour;
    // The last of the five pixels comes out as index 9. No palette was given to the image, so the
    // colour is looked up in the web palette.
    EXPECT_TRUE(rle->GetPixel({4, 0}, &colour));
    EXPECT_EQ(colour, IRGB(IPalette::GetWebPalette()->GetEntries()[9]));
    // Copying takes the kept values, the asset version and the format along with the image.
    QXImage copy(*rle);
    EXPECT_EQ(copy.GetSecondKeptValue(), 300);
    EXPECT_EQ(copy.GetAssetVersion(), 11u);
    EXPECT_EQ(copy.GetPixelFormat(), kPixRLE8);
}

TEST_F(CacheFiles, LoadReadsOnceAndReportsWhatItHolds) {
    CountedPointer<QXImage> image(new QXImage);
    // An empty name gives version 0 yet still ends in load state 6, the same state as a good load.
    // The state therefore tells that loading is over, not that it worked.
    EXPECT_EQ(image->Load("", 3), 0u);
    EXPECT_EQ(image->GetLoadState(), 6);
    EXPECT_EQ(image->Load("px32.cach", 3), 0u) << "read at most once: the empty name counted";

    CountedPointer<QXImage> good(new QXImage);
    EXPECT_EQ(good->Load("px32.cach", 1), 15u);
    EXPECT_EQ(good->Load("px32.cach", 99), 15u) << "the version it holds, not the one asked for";
    CountedPointer<QXImage> bad(new QXImage);
    // Both calls on the same object have to give 0; a failed load must not turn into a version on
    // the second request.
    EXPECT_EQ(bad->Load("truncated.cach", 1), 0u);
    EXPECT_EQ(bad->Load("truncated.cach", 1), 0u);
    CountedPointer<QXImage> missing(new QXImage);
    EXPECT_EQ(missing->Load("nothere.cach", 1), 0u);
    CountedPointer<QXImage> empty(new QXImage);
    EXPECT_EQ(empty->Load("empty.cach", 1), 0u);
    EXPECT_EQ(empty->GetWidth(), 3) << "a data size of 0 keeps the header's fields";
    // With no data the start and end pointers meet, so pixels() would return an empty list.
    // ReturnPtr closes the access as usual.
    EXPECT_EQ(empty->GetEndPtr(), empty->GetPtr(true, kMemoryRead));
    empty->ReturnPtr();
}

TEST_F(CacheFiles, DamagedImagesGiveNothingAndALogLine) {
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"badsig.cach", "Image::readCache: filesig is wrong : 0x58414348"},
        {"truncated.cach", ""},
        {"header.cach", ""},
        {"width0.cach", "out of range"},
        {"wide.cach", "out of range"},
        {"bits12.cach", "whole bytes"},
        {"bitsneg.cach", "whole bytes"},
        {"plainshort.cach", "shorter than the image"},
        {"rlehuge.cach", "cannot describe"},
        {"rowsshort.cach", "rows do not describe"},
        {"rowslong.cach", "rows do not describe"},
        {"runspast.cach", "image's end"},
        {"runscut.cach", "data's end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the load so that it catches the message, and anew for each file so that the
        // count of one line belongs to that file alone.
        CapturedLog log;
        CountedPointer<QXImage> image(new QXImage);
        EXPECT_EQ(image->Load(c.name, 0), 0u);
        // The header may have been read before the damage was found, but no pixel data may stay
        // behind. ReturnPtr is still called, to pair with GetPtr.
        EXPECT_EQ(image->GetPtr(true, kMemoryRead), nullptr) << "no block is kept";
        image->ReturnPtr();
        const std::vector<std::string> lines =
            log.linesWith(std::string("Caught IException reading image: ") + c.name + " --> ");
        // The exception stays inside Load and is reported once. This has to stop the test on
        // failure, since lines[0] is used next.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
}

TEST_F(CacheFiles, PaletteFilesLoadAsTheirHeadersSay) {
    CountedPointer<IPalette> palette(new IPalette);

    // Entry 5 lies beyond the two entries of the file; it is remembered to show that a short
    // palette leaves the later entries as they were.
    const RGBA_t before = palette->GetEntries()[5];
    EXPECT_EQ(palette->Load("two.pal", 0), 7u);
    EXPECT_EQ(palette->GetVersion(), 7u);
    EXPECT_EQ(palette->GetCount(), 2);
    // Looks at an entry's four bytes in memory order, so the check does not depend on which colour
    // each field is named for. It reads palette at the time of the call, after the load.
    const auto bytes = [&](int i) {
        const auto* b = reinterpret_cast<const uint8_t*>(&palette->GetEntries()[i]);
        return std::vector<uint8_t>(b, b + 4);
    };
    EXPECT_EQ(bytes(0), (std::vector<uint8_t>{0, 0, 0, 0})) << "entry 0 is always transparent black";
    EXPECT_EQ(bytes(1), (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(palette->GetEntries()[5].alpha, before.alpha);
    EXPECT_EQ(palette->GetStoredValue(), 0u);

    CountedPointer<IPalette> raw(new IPalette), compact(new IPalette);
    EXPECT_EQ(raw->Load("raw.pal", 0), 8u);
    // The value needs all 64 bits: cut to 32 it would be 0x55667788.
    EXPECT_EQ(raw->GetStoredValue(), 0x1122334455667788u);
    EXPECT_EQ(compact->Load("compact.pal", 0), 9u);
    EXPECT_EQ(compact->GetStoredValue(), 123456789u);
    EXPECT_EQ(compact->GetCount(), 3);
    EXPECT_EQ(compact->GetEntries()[2].red, 3);

    CountedPointer<IPalette> unnamed(new IPalette);
    // As with images, an empty name yields version 0 and still finishes in load state 6.
    EXPECT_EQ(unnamed->Load("", 0), 0u);
    EXPECT_EQ(unnamed->GetLoadState(), 6);
    EXPECT_EQ(palette->Load("two.pal", 5), 7u) << "version 7 already covers 5: nothing is read";
}

TEST_F(CacheFiles, DamagedPalettesKeepTheirEntries) {
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"newer.pal", "IPalette::readCache: version is wrong."},
        {"badsig.pal", "IPalette::readCache: filesig is wrong."},
        {"count300.pal", "entry count"},
        {"countneg.pal", "entry count"},
        {"countshort.pal", "entry count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        unsigned version = 0;
        // version is both request and answer: 0 goes in, and 0 comes back because nothing could be
        // read. The caller still gets a palette it can use, with the built-in entries.
        CountedPointer<IPalette> palette = IPalette::Get(c.name, version);
        EXPECT_EQ(version, 0u);
        EXPECT_EQ(palette->GetCount(), 256) << "the built-in contents stay";
        EXPECT_EQ(palette->GetEntries()[255].red, 0xFF);
        const std::vector<std::string> lines =
            log.linesWith(std::string("Caught IException reading palette: ") + c.name + " --> ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
}

TEST_F(CacheFiles, GetSharesPalettesByName) {
    // 0 goes in and the file's version comes out. The second Get asks for 7, which the shared
    // palette already holds.
    unsigned version = 0;
    CountedPointer<IPalette> first = IPalette::Get("two.pal", version);
    EXPECT_EQ(version, 7u);
    EXPECT_EQ(first->GetName(), "two.pal");
    version = 7;
    CountedPointer<IPalette> second = IPalette::Get("two.pal", version);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(version, 7u);
    // The two references are first and second. The table of names adds none, which is what lets a
    // palette disappear when its users let go.
    EXPECT_EQ(first->refCount(), 2);
    // Not found: the built-in table with bytes 0 and 2 exchanged (blue, green, red, alpha).
    version = 0;
    CountedPointer<IPalette> fallback = IPalette::Get("nothere.pal", version);
    EXPECT_EQ(version, 0u);
    const auto* entry = reinterpret_cast<const uint8_t*>(&fallback->GetEntries()[249]); // (0xFF, 0, 0)
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + 4), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
    // The web palette itself keeps red first, so the exchange must be made in the fallback's own
    // entries and not in the shared table.
    const auto* web = reinterpret_cast<const uint8_t*>(&IPalette::GetWebPalette()->GetEntries()[249]);
    EXPECT_EQ(std::vector<uint8_t>(web, web + 4), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF}));
    // A palette leaves the table when its last reference goes: the next Get makes a new one.
    first = nullptr;
    second = nullptr;
    // Set back to 0 so that the 7 checked below comes from this call and is not left over from the
    // earlier one.
    version = 0;
    CountedPointer<IPalette> again = IPalette::Get("two.pal", version);
    EXPECT_EQ(again->refCount(), 1);
    EXPECT_EQ(version, 7u);
}

} // namespace cachedimagetest
