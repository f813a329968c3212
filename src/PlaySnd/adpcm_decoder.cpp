/*
 * Expands 4-bit codes into 16-bit samples, where each code corrects the previous sample by an
 * amount that adapts to the signal. The working values are taken from the state at the start and
 * stored back at the end, so the pieces of a stream must be decoded in order with the same state.
 * Two leftovers can cross from one call to the next: the low nibble of a stored byte, and the high
 * byte of a sample.
 */
#include "PlaySnd/adpcm_decoder.h"

namespace {

// Step-index change for each code. Bit 3 is only the sign, so both halves are equal: small
// magnitudes (0-3) move one step down, large ones (4-7) move two to eight steps up.
const int kAdpcmIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

const int kAdpcmStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

} // namespace

int adpcm_decoder(const char* in, int inBytes, char* out, int bytes, adpcm_state* state) {
    if (bytes <= 0 || state == nullptr || out == nullptr)
        return 0;
    int valpred = state->valprev;
    // The index selects from an 89-entry table, so it is brought into 0-88 before the first
    // lookup.
    int index = state->index < 0 ? 0 : (state->index > 88 ? 88 : state->index);
    bool bufferStep = state->bufferStep;
    int inputBuffer = state->inputBuffer;
    int produced = 0;
    int consumed = 0;
    if (state->oddBytePending) {
        out[produced++] = static_cast<char>((valpred >> 8) & 0xFF);
        state->oddBytePending = false;
    }
    const int remaining = bytes - produced;
    const bool owe = (remaining & 1) != 0;
    // Rounded up to count a sample of which only the low byte fits: 5 remaining bytes give 3
    // samples, the last one split.
    const int samples = (remaining + 1) / 2;
    for (int k = 0; k < samples; ++k) {
        int code;
        if (!bufferStep) {
            if (in == nullptr || consumed >= inBytes)
                break; // the stored bytes ran out: what was produced stands, nothing is owed
            // The whole byte counts as consumed here. If the call ends before its low nibble is
            // used, that nibble waits in the state, and the next call's input must start at the
            // following byte.
            inputBuffer = static_cast<unsigned char>(in[consumed++]);
            code = (inputBuffer >> 4) & 0x0F;
        } else {
            code = inputBuffer & 0x0F;
        }
        bufferStep = !bufferStep;
        // The step is fetched before the index moves, so a code changes the step of the next
        // sample, not its own.
        const int step = kAdpcmStepTable[index];
        index += kAdpcmIndexTable[code];
        index = index < 0 ? 0 : (index > 88 ? 88 : index);
        // Starting at step/8 and adding a part for each set bit approximates step x (magnitude +
        // 0.5) / 4. With step 7, code 5 gives 0 + 7 + 1 = 8 and moves the index from 0 to 6, where
        // the step is 13; code 13 would give -8.
        int diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        valpred += (code & 8) ? -diff : diff;
        valpred = valpred < -32768 ? -32768 : (valpred > 32767 ? 32767 : valpred);
        out[produced++] = static_cast<char>(valpred & 0xFF);
        if (owe && k == samples - 1)
            state->oddBytePending = true; // the high byte opens the next call
        else
            out[produced++] = static_cast<char>((valpred >> 8) & 0xFF);
    }
    // An owed high byte is taken from this value by the next call.
    state->valprev = static_cast<int16_t>(valpred);
    state->index = static_cast<int8_t>(index);
    state->bufferStep = bufferStep;
    state->inputBuffer = inputBuffer;
    return produced;
}
