// Forward declarations of the Crypto++ types that appear in our headers, so that including those headers does
// not pull in Crypto++. Code that builds, feeds or reads these objects includes the Crypto++ headers itself
// (<cryptopp/filters.h>, <cryptopp/secblock.h>, <cryptopp/crc.h>).
#pragma once

namespace CryptoPP {

class BufferedTransformation;
class HashTransformation;
class OID;

// Declared without their default arguments, which <cryptopp/secblock.h> supplies; the alias below names the
// same type as Crypto++'s own SecByteBlock (SecBlock<byte> with the default cleaning allocator).
template <class T, bool T_Align16> class AllocatorWithCleanup;
template <class T, class A> class SecBlock;

typedef SecBlock<unsigned char, AllocatorWithCleanup<unsigned char, false>> SecByteBlock;

} // namespace CryptoPP
