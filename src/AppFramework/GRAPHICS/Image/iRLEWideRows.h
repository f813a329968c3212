// Wide-register decoding of run-length rows to 32-bit pixels, for processors with AVX-512 F, BW, VL and
// VBMI and BMI2 (checked at run time). Every run and literal block is written with masked stores of exactly
// its visible pixels (literal entries are copied from the row data looked up 256 bytes at a time), so a row
// is decoded in one pass, with no whole-row check first and no writes past a packet's own pixels: a row cut
// short by the data end leaves the rest of the destination as the exact decoders do. Each function decodes
// the packets at `cursor` that are whole in the data (header and literals) while the row is not full, and
// stops at the first that is not (or that is too near the data end to read its header without checks); it
// returns the pixels reached and leaves the cursor (and mode) at the packet it stopped at, for the exact
// decoder to finish the row from there.
#pragma once

#include <cstdint>

#include "AppFramework/GRAPHICS/Paint/IRGB.h"

namespace rlewide {

// True when the processor and the system support the wide decoders and they are not switched off.
bool enabled() noexcept;
// Switches the wide decoders off (false) or back on where supported (true); tests use it to compare the
// wide decoders with the others.
void setEnabled(bool on) noexcept;

// kPixRLE8 rows (run length, value, literal count, literals).
unsigned plainRow32(const uint8_t*& cursor, const uint8_t* end, unsigned width, const RGBA_t* palette,
                    uint32_t* dst, bool fill);
// kPixRLEAlpha8 rows (mode bytes, optional run alpha, literal pairs).
unsigned alphaRow32(const uint8_t*& cursor, int& mode, const uint8_t* end, unsigned width,
                    const RGBA_t* palette, uint32_t* dst, bool fill);

} // namespace rlewide
