// IMath: random integers from the process's standard generator, fast sine and cosine, square root.
#pragma once

#include <cstdint>

class IMath {
public:
    IMath() = delete;

    // low + (rand() mod (high - low)): a value in [low, high). An empty or inverted range (high <= low) gives
    // low. The difference is taken in 64 bits, so any pair of 32-bit bounds is safe.
    static int32_t GenRandomInt32(int32_t low, int32_t high);

    // Polynomial approximations of the sine and cosine of x radians after reduction into one turn: the error
    // stays below 0.0002 for the sine and 0.0012 for the cosine. Infinities and NaN give NaN.
    static double FastSin(double x);
    static double FastCos(double x);

    // The exact square root.
    static double FastSqrt(double x);
};
