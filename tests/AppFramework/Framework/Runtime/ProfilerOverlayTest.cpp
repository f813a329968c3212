/*
 * Checks the profiler's on-screen overlay: its size, its blending onto a target and the text it
 * draws. A ProfilerCanvasUpdater draws one line for each timer of an IProfiler into an overlay
 * that exists only after ShowWindow and a following DrawCanvas, so both tests make those calls
 * first. The blend test fills overlay and target with random pixels, saves both, and compares the
 * blended target byte for byte with what a Python script computes from the saved files. The text
 * test puts a recording font into the overlay and reads back its calls. The fixture starts and
 * shuts down the graphics system around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "AppFramework/Framework/Runtime/IProfiler.h"
#include "AppFramework/Framework/Runtime/ProfilerCanvasUpdater.h"
#include "AppFramework/GRAPHICS/Image/ACanvas.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRendererFont.h"
#include "AppFramework/GRAPHICS/Render/IArtistCommune.h"
#include "AppFramework/GRAPHICS/System/IGraphicsSystem.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/StillVideoCard.h"

namespace profileroverlaytest {

// Records the text calls that reach it.
class RecordingFont : public APrimitiveRendererFont {
public:
    struct Call {
        float x, y;
        std::wstring text;
        unsigned count;
    };
    // The calls go to a vector owned by the test, because the font itself is handed over to the
    // overlay.
    explicit RecordingFont(std::vector<Call>& calls)
        : APrimitiveRendererFont("RecordingFont"), m_calls(calls) {}
    bool IsCompatible(PixelFormat_t) override { return true; }
    void SetTextColor(const IRGB&) override {}
    void SetBGColor(const IRGB&) override {}
    void DrawText(float x, float y, const ITransform2d*, const wchar_t* text, unsigned count,
                  unsigned) override {
        // The string is read up to its terminator, whatever `count` says, so a test can compare
        // the two lengths.
        m_calls.push_back({x, y, std::wstring(text), count});
    }
    void GetDimensionsUnicode(const wchar_t*, float&, float&, int, unsigned, float*, float*) override {}
    void GetCharWidths(const wchar_t*, std::vector<float>&, int, int) override {}
    void GetVerticalFontMetrics(VerticalFontMetrics&) override {}

private:
    std::vector<Call>& m_calls;
};

class ProfilerOverlay : public testing::Test {
protected:
    void SetUp() override {
        IGraphicsSystem::Instance()->Initialize({"Skia"}, new testsupport::StillVideoCard());
    }
    void TearDown() override { IGraphicsSystem::Instance()->Shutdown(); }
};

void fillRandom(ACanvas* canvas, std::mt19937& random) {
    uint8_t* p = canvas->GetPtr(true, kMemoryWrite);
    for (int y = 0; y < canvas->GetHeight(); ++y)
        for (int x = 0; x < canvas->GetWidth(); ++x) {
            // Columns 0 and 1 of every seven get alpha 255 and 0, so both ends of the range occur
            // in each row; the others keep a random alpha.
            uint32_t word = random();
            if (x % 7 == 0)
                word |= 0xFF000000u; // opaque
            else if (x % 7 == 1)
                word &= 0x00FFFFFFu; // transparent
            // Rows are a stride apart, which may be more than width * 4 bytes.
            std::memcpy(p + size_t(y) * size_t(canvas->GetStride()) + size_t(x) * 4, &word, 4);
        }
    canvas->ReturnPtr();
}

// Copies only the visible pixels of each row and leaves out any padding, which gives the script a
// fixed layout: 255 x 94 pixels make 255 * 4 * 94 = 95880 bytes.
std::string canvasWords(ACanvas* canvas) {
    std::string out;
    uint8_t* p = canvas->GetPtr(true, kMemoryRead);
    for (int y = 0; y < canvas->GetHeight(); ++y)
        out.append(reinterpret_cast<const char*>(p + size_t(y) * size_t(canvas->GetStride())),
                   size_t(canvas->GetWidth()) * 4);
    canvas->ReturnPtr();
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ProfilerOverlay, SixTimersBlendAtAlpha140LikeTheBlitterFormula) {
    IProfiler profiler;
    for (int i = 0; i < 6; ++i)
        profiler.NewTimer(("timer" + std::to_string(i)).c_str(), IProfileTimer::kMeasureDuration);
    ProfilerCanvasUpdater updater(&profiler);
    updater.DrawCanvas(nullptr, false);
    EXPECT_EQ(updater.GetOverlay(), nullptr) << "hidden: nothing";
    updater.ShowWindow();
    updater.DrawCanvas(nullptr, false);
    ASSERT_NE(updater.GetOverlay(), nullptr);
    ACanvas* overlay = updater.GetOverlay()->GetCanvas();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->GetWidth(), 255);
    // Each timer takes 15 rows, with 4 more for the whole: 15 * 6 + 4 = 94. The area starts at (5,
    // 5) and so ends at 5 + 255 = 260 and 5 + 94 = 99.
    EXPECT_EQ(overlay->GetHeight(), 94);
    EXPECT_EQ(updater.GetDisplayArea(), tRect<int>(5, 5, 260, 99));

    // The fixed seed makes each run repeat the same pixels.
    std::mt19937 random(34);
    fillRandom(overlay, random);
    std::unique_ptr<IArtistCommune> target(IGraphicsSystem::Instance()->CreateCommune(
        300, 120, kPix32, 7, SurfaceType_t(1), VideoMemoryLocation_t(0)));
    ASSERT_NE(target, nullptr);
    fillRandom(target->GetCanvas(), random);
    // Differs from the 140 used for the blend, so a missing restore would show.
    target->SetAlphaTrans(200);
    const tRect<int> clip = target->GetClipRect();

    testsupport::ScopedTempDir dir;
    writeFile(dir / "overlay.raw", canvasWords(overlay));
    // Must be saved before DrawCanvas, which changes the target in place.
    writeFile(dir / "target.raw", canvasWords(target->GetCanvas()));
    IArtistCommune* const before = updater.GetOverlay();
    // The number of timers is unchanged, so the random pixels are not drawn over and still match
    // overlay.raw.
    updater.DrawCanvas(target.get(), false);
    EXPECT_EQ(updater.GetOverlay(), before) << "same number of timers: only blended";
    EXPECT_EQ(target->GetAlphaTrans(), 200) << "alpha restored";
    EXPECT_EQ(target->GetClipRect(), clip) << "clip restored";

    testsupport::runProgram({"/usr/bin/python3",
                             testsupport::dataPath("AppFramework/Framework/overlay_blend.py"),
                             dir / "overlay.raw", "255", "94", dir / "target.raw", "300", "120", "5", "5",
                             "140", dir / "expected.raw"});
    std::ifstream in(dir / "expected.raw", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    const std::string blended = canvasWords(target->GetCanvas());
    ASSERT_EQ(blended.size(), expected.size());
    size_t first = 0;
    // The sizes are equal by now, so one bound is enough. With four bytes to a pixel, a difference
    // at byte 1210 is reported as pixel 302, which is x = 2, y = 1 in a target 300 wide.
    while (first < blended.size() && blended[first] == expected[first])
        ++first;
    EXPECT_EQ(first, blended.size()) << "first difference at pixel " << first / 4;

    profiler.NewTimer("seventh", IProfileTimer::kMeasureRate);
    updater.DrawCanvas(nullptr, false);
    EXPECT_EQ(updater.GetOverlay()->GetCanvas()->GetHeight(), 15 * 7 + 4)
        << "a new timer makes a new overlay";
    updater.HideWindow();
    EXPECT_EQ(updater.GetOverlay(), nullptr);
}

TEST_F(ProfilerOverlay, LinesAreDecodedAsUtf8WithTheirWideLength) {
    IProfiler profiler;
    // The two-byte and three-byte sequences are one character each: 13 bytes become the 10
    // characters compared below.
    profiler.NewTimer("Zeit f\xC3\xBCr \xE2\x82\xAC", IProfileTimer::kMeasureDuration);
    // The byte FF cannot occur in UTF-8, so this name fails to decode.
    profiler.NewTimer("bad \xFF byte", IProfileTimer::kMeasureDuration);
    ProfilerCanvasUpdater updater(&profiler);
    updater.SetMaxCharactersInFirstColumn(12);
    updater.ShowWindow();
    updater.DrawCanvas(nullptr, false);
    ASSERT_NE(updater.GetOverlay(), nullptr);
    std::vector<RecordingFont::Call> calls;
    updater.GetOverlay()->Adopt(CountedPointer<APrimitiveRenderer>(new RecordingFont(calls)));
    // The true asks for the lines to be drawn again although no timer was added; without it the
    // new font would get no calls.
    updater.DrawCanvas(nullptr, true);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].x, 2.0f);
    EXPECT_EQ(calls[0].y, 1.0f);
    // One line height of 15 below the first: 1 + 15.
    EXPECT_EQ(calls[1].y, 16.0f);
    EXPECT_EQ(calls[0].text.substr(0, 10), L"Zeit f\u00FCr \u20AC");
    EXPECT_EQ(calls[0].count, calls[0].text.size()) << "the wide length, not the bytes";
    // A line that is not UTF-8 is the older single-byte form, one character per byte.
    EXPECT_EQ(calls[1].text.substr(0, 6), L"bad \u00FF ");
}

} // namespace profileroverlaytest
