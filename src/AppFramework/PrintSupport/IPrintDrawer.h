// IPrintDrawer: the drawing operations print jobs and the N-up handlers use on a sheet's context: the page
// coordinate set-up, borders, fold lines and staples. Coordinates are twips; the context is the sheet's page
// (IPrinterDC::StartPage) as an unsigned integer, and 0 draws nothing. The sheet frames of a preview, the
// test page, page numbers and the footer line draw nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"
#include "AppFramework/Utils/tRect.h"

class IMultipagePrint;

class IPrintDrawer {
public:
    static constexpr int kStapleLength = 432; // 0.3 inch
    static constexpr int kStapleWidth = 24;
    static constexpr int kBorderWidth = 12;
    static constexpr int kFoldDashOn = 288;
    static constexpr int kFoldDashOff = 144;

    // Keeps the sheet's coordinate system with its origin at the upper left and y downwards, which is
    // how the sheet's context already starts (zoom and resolution are not used).
    static void SetupULCS(uintptr_t context, int zoom, int resolution);
    // A solid rectangle 12 wide inside `rect`, inset by 12 on every side (colour and width not used).
    static void DrawBorder(uintptr_t context, const tRect<int>& rect, const IRGB& color, int width);
    // A line from (left, top) to (right, bottom), round caps and joins, dashed 288 on and 144 off; the
    // dashes are cleared afterwards.
    static void DrawFoldLine(uintptr_t context, const tRect<int>& line, const IRGB& color, int width);
    // `count` staples, 432 long and 24 wide, down the vertical at `x`: the first starts at `y`, the last ends
    // at y + length, evenly spaced; one staple starts at `y`, fewer than one draws nothing.
    static void PrintStaples(IMultipagePrint& job, uintptr_t context, int x, int y, int length, int count,
                             int unused);
    // Where PrintStaples puts its staples: the top of each (empty for a count below 1).
    static std::vector<int64_t> StapleTops(int y, int length, int count);
    // The rectangle DrawBorder strokes for `rect`: origin (left + 12, top + 12), size (width - 24,
    // height - 24), as left, top, right and bottom.
    static tRect<int> BorderStroke(const tRect<int>& rect);

    static void DrawFrame(uintptr_t context, int left, int top, int right, int bottom, const IRGB& line,
                          const IRGB& fill, bool shadow);
    static void DrawTestPage(uintptr_t context, const tRect<int>& rect, int width, int height, int resolution,
                             int page);
    static void PrintPageNumber(uintptr_t context, int page, const tRect<int>& rect);
    static void PrintCopyright(uintptr_t context, const tRect<int>& rect, int flags);
};
