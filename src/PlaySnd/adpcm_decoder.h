// adpcm_decoder: the IMA ADPCM decoder of the own sound container. Stored bytes hold two 4-bit codes each,
// the high nibble first; the output is little-endian 16-bit samples produced byte by byte, so that a call may
// end in the middle of a sample and the next call starts with the byte it owes.
#pragma once

#include <cstdint>

// The decoder's state between calls; zero at creation (predictor 0, step index 0).
struct adpcm_state {
    int16_t valprev = 0;         // the predicted sample
    int8_t index = 0;            // step-table index, 0-88
    bool oddBytePending = false; // the high byte of valprev is owed to the next call
    bool bufferStep = false;     // set: the low nibble of inputBuffer is the next code
    int32_t inputBuffer = 0;     // the stored byte being decoded
};

// Decodes codes from `in` (at most `inBytes` stored bytes) until `bytes` output bytes are written to `out`.
// Returns the bytes produced, exactly, so that a caller's position stays right across reads that end in the
// middle of a sample (0 when there was nothing to produce). When the stored bytes run out first, the result
// is what was produced up to there.
int adpcm_decoder(const char* in, int inBytes, char* out, int bytes, adpcm_state* state);
