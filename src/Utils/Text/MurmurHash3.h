// MurmurHash3, the public-domain x86 32-bit variant.
#pragma once

#include <cstdint>

// Writes to `out` (4 bytes) the 32-bit hash of the `length` bytes at `data` with the given seed. Blocks are
// read as little-endian words whatever the host, so the hash is the same on every machine. A negative length
// throws IException (kInvalidArgument).
void MurmurHash3_x86_32(const void* data, int length, uint32_t seed, void* out);
