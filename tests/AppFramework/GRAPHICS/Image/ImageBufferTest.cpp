// Image buffers: allocation and strides per format, format names, GetPixel on every format, derived 8- and
// 32-bit properties of run-length images, copies and the whole-buffer clear and copy.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/IImageBase.h"

namespace imagebuffertest {

// Counts allocations so that a test can see whether Allocate reshaped the block.
class CountingImage : public MemoryImage {
public:
    int m_allocations = 0;

protected:
    // Counts and then hands over to the base class, which still does the real reshaping. Allocate
    // arrives here through the virtual call, so a call that keeps the block leaves the count
    // unchanged.
    void allocateImage(int w, int h, PixelFormat_t f) override {
        ++m_allocations;
        MemoryImage::allocateImage(w, h, f);
    }
};

// A loader of plain run-length rows sets the format after AllocateRLEData.
class PlainRowsImage : public MemoryImage {
public:
    // Writes the field directly and reshapes nothing. It has to run after AllocateRLEData, because
    // that call leaves the image as kPixRLEAlpha8 and would overwrite a format set earlier.
    void setFormat(PixelFormat_t format) { m_pixelFormat = format; }
};

TEST(ImageBuffer, FormatsNamesAndStrides) {
    struct Case {
        PixelFormat_t format;
        const char* name;
        int bytes;
        bool keepsPalette;
    };
    // A byte count of 0 makes the expected stride 10 * 0 = 0, so after Allocate the two 16-bit
    // formats have no pixel storage, just like the run-length ones.
    const Case cases[] = {
        {kPixUseCurrent, "kPixUseCurrent", 0, false},
        {kPixPalette8, "kPixPalette8", 1, true},
        {kPix555, "kPix555", 0, false},
        {kPix565, "kPix565", 0, false},
        {kPix24, "kPix24", 3, false},
        {kPix32, "kPix32", 4, false},
        {kPix32Alpha, "kPix32Alpha", 4, false},
        {kPixRLE8, "kPixRLE8", 0, true},
        {kPixRLEAlpha8, "kPixRLEAlpha8", 0, true},
        {kOtherPixelFormat, "kOtherPixelFormat", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(toString(c.format), c.name);
        EXPECT_EQ(IImageBase::GetNumberOfBytesPerPixel(c.format), c.bytes);
        // A new image for each case, so the palette seen after Allocate depends on this format
        // alone and not on what an earlier case dropped.
        CountedPointer<MemoryImage> image(new MemoryImage);
        EXPECT_EQ(image->GetPalette().get(), IPalette::GetWebPalette().get());
        EXPECT_TRUE(image->Allocate(10, 10, c.format));
        EXPECT_EQ(image->GetStride(), 10 * c.bytes);
        EXPECT_EQ(image->GetImageSize(),
                  c.format == kPixRLE8 || c.format == kPixRLEAlpha8 ? 0 : 100 * c.bytes);
        EXPECT_EQ(bool(image->GetPalette()), c.keepsPalette);
        EXPECT_EQ(image->HasAlpha(), c.format == kPix32Alpha);
        EXPECT_TRUE(image->Validate());
    }
    // Numbers without an enumerator, below, between or above the named ones, must still give a
    // printable string.
    for (int v : {3, 18, 255, -1})
        EXPECT_STREQ(toString(PixelFormat_t(v)), "Err");
}

TEST(ImageBuffer, AllocateReshapesOnlyWhenNeededAndAlwaysClears) {
    CountedPointer<CountingImage> image(new CountingImage);
    // A width of -1 marks an image that has never been allocated, so the first Allocate cannot
    // mistake it for a matching size.
    EXPECT_EQ(image->GetWidth(), -1);
    image->Allocate(4, 3, kPix32);
    EXPECT_EQ(image->m_allocations, 1);
    // 4 × 3 pixels of 4 bytes make 48 bytes. The non-zero fill is what makes the clearing by the
    // next Allocate visible.
    std::memset(image->GetPtr(true, kMemoryWrite), 0x5A, 48);
    image->ReturnPtr();
    image->Allocate(4, 3, kPix32);
    EXPECT_EQ(image->m_allocations, 1) << "same size and format: the block is kept";
    const uint8_t* p = image->GetPtr(true, kMemoryRead);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 48), std::vector<uint8_t>(48, 0)) << "but cleared to zero bytes";
    image->ReturnPtr();
    // Both formats take 4 bytes per pixel, so the old block would be large enough; the change of
    // format alone forces a new allocation.
    image->Allocate(4, 3, kPix32Alpha);
    EXPECT_EQ(image->m_allocations, 2);
}

TEST(ImageBuffer, GetPixelOnEveryFormat) {
    CountedPointer<MemoryImage> image(new MemoryImage);
    const RGBA_t* web = IPalette::GetWebPalette()->GetEntries();
    image->Allocate(3, 2, kPixPalette8);
    uint8_t* p = image->GetPtr(true, kMemoryWrite);
    // One stride plus 2 is column 2 of row 1. The other pixels keep the index 0 that Allocate left
    // there.
    p[image->GetStride() + 2] = 250;
    image->ReturnPtr();
    IRGB colour(0x12345678u);
    EXPECT_FALSE(image->GetPixel({0, 0}, &colour)) << "index 0 is transparent";
    // The colour is filled in even though the call returned false: inside the image the result
    // tells whether the pixel is visible, not whether the colour was written.
    EXPECT_EQ(colour, IRGB(web[0]));
    EXPECT_TRUE(image->GetPixel({2, 1}, &colour));
    EXPECT_EQ(colour, IRGB(web[250]));
    colour = IRGB(0x12345678u);
    // Valid x is 0 to 2 and valid y is 0 to 1, so each point is off by exactly one step on one of
    // the four sides.
    for (tPoint<int> outside :
         {tPoint<int>{-1, 0}, tPoint<int>{3, 0}, tPoint<int>{0, 2}, tPoint<int>{0, -1}}) {
        EXPECT_FALSE(image->GetPixel(outside, &colour));
        EXPECT_EQ(colour.GetPacked(), 0x12345678u) << "untouched outside";
    }

    for (PixelFormat_t format : {kPix32, kPix32Alpha}) {
        image->Allocate(3, 2, format);
        auto* words = reinterpret_cast<uint32_t*>(image->GetPtr(true, kMemoryWrite));
        // Row 1 × width 3 + column 1 is word 4. Counting in words works because a 32-bit row has
        // no padding: the stride is 12 bytes.
        words[3 + 1] = 0x80FF0000u;
        words[0] = 0x00FFFFFFu;
        image->ReturnPtr();
        EXPECT_TRUE(image->GetPixel({1, 1}, &colour));
        EXPECT_EQ(colour.GetPacked(), 0x80FF0000u);
        // Holds for kPix32 too, although HasAlpha is false for that format: the top byte of the
        // word decides in both.
        EXPECT_FALSE(image->GetPixel({0, 0}, &colour)) << "alpha 0";
        // The colour pointer is optional, for callers that only ask whether a pixel is visible.
        EXPECT_TRUE(image->GetPixel({1, 1}, nullptr));
    }
    // These formats answer true with a packed colour of 0, so here a visible pixel can come with
    // alpha 0, unlike in the 32-bit formats. For kPix565 there is no pixel memory to read at all.
    for (PixelFormat_t format : {kPix24, kPix565}) {
        image->Allocate(3, 2, format);
        EXPECT_TRUE(image->GetPixel({1, 1}, &colour));
        EXPECT_EQ(colour.GetPacked(), 0u);
    }
}

TEST(ImageBuffer, RunLengthImagesDecodeAndAttachPropertiesOnce) {
    // kPixRLEAlpha8, width 3, two rows: [5 5 0] (run of 5 at alpha 128, then a transparent pixel), [0 9 0].
    std::vector<uint8_t> rows = {254, 2, 5, 128, 1, 0, 253, 0, 3, 0, 0, 9, 200, 0, 0};
    CountedPointer<MemoryImage> image(new MemoryImage);
    image->AllocateRLEData(3, 2, rows.data(), uint32_t(rows.size()), true);
    EXPECT_EQ(image->GetPixelFormat(), kPixRLEAlpha8);
    EXPECT_TRUE(image->IsRLE());
    EXPECT_TRUE(image->HasAlpha());
    EXPECT_EQ(image->GetRLEKind(), 2);
    // For run-length data the size is the length of the rows in bytes, 15 here, and not a figure
    // derived from 3 × 2 pixels.
    EXPECT_EQ(image->GetImageSize(), int(rows.size()));
    EXPECT_FALSE(image->GetPalette()) << "a new image's format is no palette format: the palette goes";
    // Has to follow AllocateRLEData, which drops the palette; GetPixel needs one to turn the
    // decoded index into a colour.
    image->SetPalette(IPalette::GetWebPalette());
    const RGBA_t* web = IPalette::GetWebPalette()->GetEntries();
    IRGB colour;
    EXPECT_TRUE(image->GetPixel({1, 0}, &colour)) << "decoded from the rows";
    EXPECT_EQ(colour, IRGB(web[5]));
    EXPECT_FALSE(image->GetPixel({2, 0}, &colour));
    EXPECT_TRUE(image->GetPixel({1, 1}, &colour));

    image->UncompressImageTo32();
    // The second call must find the property already attached and add nothing, which the count
    // below checks.
    image->UncompressImageTo32();
    EXPECT_EQ(image->GetPropCount(), 1u) << "once";
    IImageProp* prop32 = image->GetProp(IImageProp::kUncompressed32);
    ASSERT_NE(prop32, nullptr);
    EXPECT_EQ(prop32->GetStride(), 12u);
    EXPECT_TRUE(image->GetPixel({0, 0}, &colour)) << "alpha 128 from the 32-bit property";
    EXPECT_EQ(colour.alpha, 128);
    EXPECT_FALSE(image->GetPixel({0, 1}, &colour)) << "pair alpha 0 in the 32-bit property";

    image->UncompressImageTo8();
    image->UncompressImageTo8();
    EXPECT_EQ(image->GetPropCount(), 2u);
    IImageProp* prop8 = image->GetProp(IImageProp::kUncompressed8);
    ASSERT_NE(prop8, nullptr);
    // The stride is one byte more than the width of 3, so a row ends in a byte that is no pixel,
    // and only the first three are compared.
    EXPECT_EQ(prop8->GetStride(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(prop8->GetBlock(), prop8->GetBlock() + 3),
              (std::vector<uint8_t>{5, 5, 0}));
    // The same pixel was invisible when decoded from the rows. The 8-bit property carries no alpha
    // and is used ahead of the 32-bit one, so the alpha checks above have to run before
    // UncompressImageTo8.
    EXPECT_TRUE(image->GetPixel({2, 0}, &colour)) << "with an 8-bit property even index 0 is visible";
    EXPECT_EQ(colour, IRGB(web[0]));

    // Copies keep the rows and their format, but no properties; reshaping drops the properties.
    MemoryImage copy(*image);
    EXPECT_EQ(copy.GetPropCount(), 0u);
    EXPECT_EQ(copy.GetPixelFormat(), kPixRLEAlpha8);
    // Different addresses with equal bytes: the copy owns its rows, so reshaping the source below
    // does not affect it.
    EXPECT_NE(copy.GetRLEPtr(), image->GetRLEPtr());
    EXPECT_EQ(0, std::memcmp(copy.GetRLEPtr(), rows.data(), rows.size()));
    image->Allocate(2, 2, kPixPalette8);
    EXPECT_EQ(image->GetPropCount(), 0u);
    EXPECT_FALSE(image->IsRLE());

    // Plain run-length rows keep their format through a copy: L = 0, V = 9, N = 1, literal 4 reads as index
    // 4; read as the alpha format it would be nine literals starting with 1.
    std::vector<uint8_t> plain = {0, 9, 1, 4};
    CountedPointer<PlainRowsImage> rle8(new PlainRowsImage);
    rle8->AllocateRLEData(1, 1, plain.data(), uint32_t(plain.size()), true);
    rle8->setFormat(kPixRLE8);
    rle8->SetPalette(IPalette::GetWebPalette());
    MemoryImage asPlain(*rle8);
    // The copy has to take over the source's format and not stay with the alpha format that
    // AllocateRLEData sets.
    EXPECT_EQ(asPlain.GetPixelFormat(), kPixRLE8);
    IRGB four;
    EXPECT_TRUE(asPlain.GetPixel({0, 0}, &four));
    EXPECT_EQ(four, IRGB(web[4]));
}

TEST(ImageBuffer, PlainCopiesAndWholeBufferOperations) {
    CountedPointer<MemoryImage> a(new MemoryImage), b(new MemoryImage);
    a->Allocate(4, 4, kPix32);
    uint8_t* pa = a->GetPtr(true, kMemoryWrite);
    // Values 1 to 64 are all different and never 0, so a misplaced or cleared byte shows up.
    for (int i = 0; i < 64; ++i)
        pa[i] = uint8_t(i + 1);
    a->ReturnPtr();
    MemoryImage copy(*a);
    EXPECT_EQ(copy.GetStride(), 16);
    EXPECT_EQ(0, std::memcmp(copy.GetPtr(true, kMemoryRead), pa, 64));
    copy.ReturnPtr();
    EXPECT_FALSE(copy.GetPalette()) << "a 32-bit image holds no palette";

    // A smaller source: the smaller height and stride are copied, the rest stays.
    b->Allocate(2, 2, kPix32);
    // Both raw pointers are still used after ReturnPtr, which relies on neither image being
    // reallocated before the test ends.
    uint8_t* pb = b->GetPtr(true, kMemoryWrite);
    std::memset(pb, 0xAB, 16);
    b->ReturnPtr();
    // The destination comes first. Rows are copied one by one with each image's own stride: byte 7
    // of row 1 (offset 23) becomes 0xAB, while byte 8 (offset 24) keeps its 25.
    ImageCopy(a.get(), b.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(pa[y * 16 + x], (y < 2 && x < 8) ? 0xAB : y * 16 + x + 1) << x << "," << y;
    ImageCopy(b.get(), a.get()); // a larger source: only what the destination holds
    // Offset 15 is the last byte of the small image, row 1 byte 7, and takes the 0xAB at offset 23
    // of the larger one. A copy that ignored the strides would bring 16 from offset 15.
    EXPECT_EQ(pb[15], 0xAB);
    // The buffer ends up as zero bytes whatever the colour passed here suggests, so this call
    // cannot be used to fill an image with a colour.
    ImageClear(a.get(), IRGB(0xFF102030u));
    EXPECT_EQ(std::vector<uint8_t>(pa, pa + 64), std::vector<uint8_t>(64, 0));
}

} // namespace imagebuffertest
