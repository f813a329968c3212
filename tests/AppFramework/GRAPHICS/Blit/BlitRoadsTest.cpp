/*
 * Replays the cases printed by a Python program through the block and run-length blitters and
 * compares the finished canvas byte for byte with the printed result. The output is read line by
 * line: a palette line sets the palette for the cases after it, and each remaining line must be a
 * case made of key=value words. A case is turned into images, a blit state and two rectangles,
 * then sent down the road it names. Pixels travel as hex in both directions, so the palette has to
 * come before the first run-length case.
 */
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Blit/iBlockBlitter32.h"
#include "AppFramework/GRAPHICS/Blit/iRLEBlitter32.h"
#include "AppFramework/GRAPHICS/Image/IImageBase.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "TestSupport/RunProgram.h"
#include "Utils/Values/SmartBody.h"

namespace blitroadstest {

// Two digits make one byte, so "0aff" gives {10, 255}. A lone "-" stands for no bytes, as in
// roadHex, and an odd last digit is dropped by the loop bound.
std::vector<uint8_t> roadBytes(const std::string& hex) {
    std::vector<uint8_t> out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string roadHex(const uint8_t* bytes, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // High digit first and in lower case, so 0x3f gives "3f"; the result is compared as text, so
    // the reference has to print the same form.
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out.empty() ? "-" : out;
}

tRect<int> roadRect(const std::string& text) {
    tRect<int> r;
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom);
    return r;
}

PixelFormat_t roadFormat(const std::string& name) {
    static const std::map<std::string, PixelFormat_t> formats = {{"kPix32", kPix32},
                                                                 {"kPix32Alpha", kPix32Alpha},
                                                                 {"kPixRLE8", kPixRLE8},
                                                                 {"kPixRLEAlpha8", kPixRLEAlpha8}};
    // An unknown name makes at() throw, so a format missing from the map cannot run as some other
    // format.
    return formats.at(name);
}

// A memory image filled from bytes, row by row; run-length images keep their packets.
class RoadImage : public MemoryImage {
public:
    RoadImage(int w, int h, PixelFormat_t format, const std::vector<uint8_t>& bytes, bool transparent) {
        if (format == kPixRLE8 || format == kPixRLEAlpha8) {
            // The parameter is const, so a copy supplies the writable buffer that is handed over.
            std::vector<uint8_t> data = bytes;
            AllocateRLEData(w, h, data.data(), uint32_t(data.size()), true);
            // AllocateRLEData is not told which of the two run-length formats is meant, so the
            // format is set after it.
            m_pixelFormat = format;
        } else {
            Allocate(w, h, format);
            uint8_t* p = GetPtr(true, kMemoryWrite);
            // The input rows are packed at w * 4 bytes while the image rows lie GetStride() apart,
            // so rows are copied singly. The input must hold at least w * h * 4 bytes.
            for (int y = 0; y < h; ++y)
                std::memcpy(p + size_t(y) * size_t(GetStride()), bytes.data() + size_t(y) * size_t(w) * 4,
                            size_t(w) * 4);
        }
        m_hasAlpha = transparent;
    }
    std::string Hex() {
        std::string out;
        const uint8_t* p = GetPtr(true, kMemoryRead);
        // Gathers only width * 4 bytes of each row, leaving stride padding out of the comparison;
        // this fits 32-bit images only.
        std::vector<uint8_t> rows;
        for (int y = 0; y < GetHeight(); ++y)
            rows.insert(rows.end(), p + size_t(y) * size_t(GetStride()),
                        p + size_t(y) * size_t(GetStride()) + size_t(GetWidth()) * 4);
        return roadHex(rows.data(), rows.size());
    }
};

// Whole blits, block and run-length, against the NumPy model of the roads: rectangle normalising, clip
// and crop fitting, scale factors, the operation chosen, mirrored rows and ranges, masks, the vertical
// fill modes and the row stepper, tiling, and the fast run-length roads; the whole canvas must come out
// as the model computes it, and the blit must report drawing exactly when the model draws.
TEST(BlitRoadsTest, WholeBlitsMatchTheReferenceModel) {
    const std::string text = testsupport::runProgram(
        {"/usr/bin/python3", testsupport::dataPath("Graphics/blit_roads_reference.py")});
    std::istringstream lines(text);
    CountedPointer<IPalette> palette;
    std::map<std::string, int> drawnByRoad;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "palette") {
            std::string hex;
            words >> hex;
            const std::vector<uint8_t> bytes = roadBytes(hex);
            // 256 entries of 4 bytes each; the block is reinterpreted as RGBA_t below, so a short
            // one must stop here.
            ASSERT_EQ(bytes.size(), 1024u);
            palette = CountedPointer<IPalette>(new IPalette);
            palette->SetEntries(0, 256, reinterpret_cast<const RGBA_t*>(bytes.data()));
            continue;
        }
        ASSERT_EQ(head, "case") << line;
        std::map<std::string, std::string> f;
        for (std::string word; words >> word;) {
            // Splits at the first '=', so "w=37" stores "37" under "w".
            const size_t eq = word.find('=');
            f[word.substr(0, eq)] = word.substr(eq + 1);
        }
        // The line carries whole images in hex, so the trace cuts it at 160 characters and adds
        // the fields that may lie beyond the cut.
        SCOPED_TRACE(line.substr(0, 160) + " ... " + f["d"] + " s=" + f["s"] + " clip=" + f["clip"] +
                     " flip=" + f["flip"] + " fh=" + f["fh"] + " fv=" + f["fv"] + " alpha=" + f["alpha"]);
        // at() throws on a missing number, whereas f[...] would quietly give an empty string.
        auto num = [&](const char* key) { return std::stoi(f.at(key)); };
        const PixelFormat_t source = roadFormat(f["src"]);
        CountedPointer<RoadImage> image(
            new RoadImage(num("w"), num("h"), source, roadBytes(f["img"]), num("trans") != 0));
        if (source == kPixRLE8 || source == kPixRLEAlpha8) {
            ASSERT_TRUE(palette);
            image->SetPalette(palette);
        }
        CountedPointer<RoadImage> canvas(
            new RoadImage(num("cw"), num("ch"), roadFormat(f["dst"]), roadBytes(f["canvas"]), false));
        CountedPointer<RoadImage> mask;
        if (f["mask"] != "-")
            mask = CountedPointer<RoadImage>(
                new RoadImage(num("mw"), num("mh"), kPix32, roadBytes(f["mask"]), false));

        // A fresh state for each case, because a blit may write to it: blitBlock resets a tiling
        // fill mode.
        iBlitState state;
        state.m_clip = roadRect(f["clip"]);
        state.m_flip = uint32_t(num("flip"));
        state.m_fillModeH = num("fh");
        state.m_fillModeV = num("fv");
        state.m_alpha = num("alpha");
        state.m_premultiplied = num("prem") != 0;
        state.m_colourKey = num("ckey") != 0;
        state.m_maskEnabled = num("maskon") != 0;
        state.m_maskInverted = num("inv") != 0;
        // The state gets a plain pointer, null without a mask; the counted pointer above keeps the
        // mask alive through the blit.
        state.m_maskCanvas = mask.get();
        const tRect<int> d = roadRect(f["d"]), s = roadRect(f["s"]);
        bool drawn = false;
        if (f["road"] == "block")
            drawn = iBlockBlitter32::blitBlock(state, canvas.get(), d, image.get(), s);
        else if (f["road"] == "notclipped")
            drawn = iBlockBlitter32::blitBlock_notclipped(state, canvas.get(), d, image.get(), s);
        else
            drawn = iRLEBlitter32::blitRLE(state, canvas.get(), d, image.get(), s);
        EXPECT_EQ(drawn, f["drawn"] == "1");
        EXPECT_EQ(canvas->Hex(), f["out"]);
        if (drawn)
            ++drawnByRoad[f["road"]];
        // HasFailure() stays true once set, so going on would only bury the first bad case. The
        // counts below are then incomplete and may fail as well.
        if (HasFailure())
            break;
    }
    // Each road drew somewhere: a model that refuses everything would prove nothing.
    for (const char* road : {"block", "notclipped", "rle"})
        EXPECT_GT(drawnByRoad[road], 0) << road;
}

} // namespace blitroadstest
