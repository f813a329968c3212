/*
 * Turns a CursorShape into an SDL cursor and makes it the current one. SetCursorShape has
 * makeShapeCursor build a new cursor on every call, from SDL's system set or, through
 * drawnHandCursor, from a text picture. The cursor of the previous call is carried over in
 * g_madeCursor and is released only once the new one is in place.
 */
#include "Platform/Cursors.h"

#include <SDL.h>

#include <cstdint>

namespace Platform {

namespace {

// The grab hands, which SDL has no system cursor for: '#' outline (black), '.' fill (white), blank clear.
const char* const kOpenHandPicture[kDrawnCursorSide] = {
    "      ##        ", //
    "   ## #..###    ", //
    "  #..##..#..#   ", //
    "  #..##..#..# # ", //
    "   #..#..#..##.#", //
    "   #..#..#..#..#", //
    " ## #.......#..#", //
    "#..##..........#", //
    "#...#.........# ", //
    " #............# ", //
    "  #...........# ", //
    "  #..........#  ", //
    "   #.........#  ", //
    "    #.......#   ", //
    "     #......#   ", //
    "     #......#   ", //
};

const char* const kClosedHandPicture[kDrawnCursorSide] = {
    "                ", //
    "                ", //
    "                ", //
    "    ## ## ##    ", //
    "   #..#..#..##  ", //
    "   #........#.# ", //
    "    #..........#", //
    "   ##..........#", //
    "  #.#.........# ", //
    "  #...........# ", //
    "   #..........# ", //
    "   #.........#  ", //
    "    #........#  ", //
    "     #.......#  ", //
    "     #......#   ", //
    "     #......#   ", //
};

// Returns null when the surface or the cursor cannot be made; otherwise the caller owns the
// cursor.
SDL_Cursor* drawnHandCursor(const char* const rows[kDrawnCursorSide]) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kDrawnCursorSide, kDrawnCursorSide, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr)
        return nullptr;
    for (int y = 0; y < kDrawnCursorSide; ++y) {
        // The pitch counts bytes and may exceed the 16 * 4 = 64 bytes of a row's pixels, so the
        // row is found in bytes before the cast.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        // The top byte is alpha: '#' and '.' are opaque, any other character gives 0, fully
        // transparent.
        for (int x = 0; x < kDrawnCursorSide; ++x)
            row[x] = rows[y][x] == '#' ? 0xFF000000u : rows[y][x] == '.' ? 0xFFFFFFFFu : 0u;
    }
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, kDrawnCursorHotX, kDrawnCursorHotY);
    SDL_FreeSurface(surface);
    return cursor;
}

SDL_Cursor* makeShapeCursor(CursorShape shape) {
    switch (shape) {
    case CursorShape::kPointingHand:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    case CursorShape::kNotAllowed:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
    case CursorShape::kIBeam:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    case CursorShape::kCrosshair:
        return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    case CursorShape::kClosedHand:
        return drawnHandCursor(kClosedHandPicture);
    case CursorShape::kOpenHand:
        return drawnHandCursor(kOpenHandPicture);
    case CursorShape::kArrow:
        // Leaves the switch for the arrow below, which also serves a value outside the enum.
        break;
    }
    return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
}

// The cursor this code made current last (main thread only). SDL frees every cursor when its video stops,
// so it is freed here only while it is still SDL's current cursor, which proves it alive.
SDL_Cursor* g_madeCursor = nullptr;

} // namespace

bool SetCursorShape(CursorShape shape) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    SDL_Cursor* cursor = makeShapeCursor(shape);
    if (cursor == nullptr)
        return false;
    SDL_Cursor* previous = g_madeCursor;
    // Must be asked before SDL_SetCursor: afterwards the new cursor is the current one, the test
    // would fail and the previous cursor would leak.
    const bool previousAlive = previous != nullptr && SDL_GetCursor() == previous;
    SDL_SetCursor(cursor);
    g_madeCursor = cursor;
    // Freed last, since SDL falls back to its default cursor when the current one is freed.
    if (previousAlive)
        SDL_FreeCursor(previous);
    return true;
}

} // namespace Platform
