// Storage: the abstract binary stream through which binary files and message bodies are written and read.
// It fixes the encoding (stream byte order, fixed-width and compact integers, four-byte signatures, narrow
// and wide strings, tagged values with dictionaries and arrays); the back ends move the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "Utils/Text/ByteOrder.h"
#include "Utils/Files/IFile.h"
#include "Utils/Text/QXString.h"

class IVariant;

class Storage {
public:
    // The string limit of a new stream.
    static constexpr uint32_t kDefaultMaxStringLength = 0xFFFFFFEF;
    // How deeply arrays and dictionaries may nest inside one another, in either direction. Reading deeper
    // data, or writing a value nested deeper (a dictionary that holds itself, for one), throws IException
    // code 1, so that damaged or hostile data cannot exhaust the stack.
    static constexpr unsigned kMaxNesting = 64;
    // Remaining() when the back end cannot tell.
    static constexpr uint64_t kUnknownRemaining = UINT64_MAX;
    // A length above this many bytes allocates only what the stream can back (see readBytes).
    static constexpr uint32_t kReadChunk = 64 * 1024;

    Storage(bool writeMode, bool compactInts);
    virtual ~Storage();

    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Appends exactly `length` bytes at the current position, or throws IException.
    virtual void Write(const void* data, unsigned int length) = 0;
    // Fills `buffer` with exactly `length` bytes, or throws IException; a short read never returns.
    virtual void Read(void* buffer, unsigned int length) = 0;
    // Total bytes in the stream.
    virtual uint32_t Size() = 0;
    // Current position in bytes.
    virtual uint32_t Tell() = 0;
    // Moves the position relative to the start, the end or the current position; true when it was set.
    virtual bool Seek(long offset, IFile::SeekPos from) = 0;
    virtual bool CanSeek() = 0;
    // How many bytes reads can still deliver, or kUnknownRemaining. Only sizes allocations for lengths read
    // from the stream; nothing depends on it for correctness. The base cannot tell.
    virtual uint64_t Remaining();

    // Whether the stream order differs from the host's.
    bool swapBytes() const noexcept { return m_streamOrder != m_hostOrder.order(); }
    // The stream order becomes the opposite of the host's (true) or the host's (false).
    void swapBytes(bool swap) noexcept;

    // Writing; each returns the stream so that calls chain.
    Storage& operator<<(unsigned char v);
    // One byte, as the reader of a char expects.
    Storage& operator<<(char v) { return *this << static_cast<unsigned char>(v); }
    Storage& operator<<(bool v);
    Storage& operator<<(unsigned short v);
    Storage& operator<<(short v) { return *this << static_cast<unsigned short>(v); }
    Storage& operator<<(unsigned int v);
    Storage& operator<<(int v);
    Storage& operator<<(unsigned long long v);
    Storage& operator<<(long long v);
    // long is 64 bits here (uint64_t and int64_t are long types): the 64-bit forms.
    Storage& operator<<(unsigned long v) { return *this << static_cast<unsigned long long>(v); }
    Storage& operator<<(long v) { return *this << static_cast<long long>(v); }
    Storage& operator<<(float v);
    Storage& operator<<(double v);
    // A string: the length (strlen) then the bytes; a null pointer is the empty string.
    Storage& operator<<(const char* v);
    Storage& operator<<(const QXString<char>& v);
    Storage& operator<<(const QXString<wchar_t>& v);

    // Reading.
    Storage& operator>>(unsigned char& v);
    Storage& operator>>(char& v);
    Storage& operator>>(bool& v);
    Storage& operator>>(unsigned short& v);
    Storage& operator>>(short& v);
    Storage& operator>>(unsigned int& v);
    Storage& operator>>(int& v);
    Storage& operator>>(unsigned long long& v);
    Storage& operator>>(long long& v);
    Storage& operator>>(unsigned long& v);
    Storage& operator>>(long& v);
    Storage& operator>>(float& v);
    Storage& operator>>(double& v);
    Storage& operator>>(QXString<char>& v);
    Storage& operator>>(QXString<wchar_t>& v);

    // Four bytes, most significant first, whatever the stream order and the compact flag.
    void WriteSig(unsigned int sig);
    void WriteBig(unsigned int v) { WriteSig(v); }
    unsigned int ReadSig();
    unsigned int ReadBig() { return ReadSig(); }
    // As an unsigned int.
    void WriteColor(unsigned int color) { *this << color; }
    unsigned int ReadColor();
    // The bytes as they are, without a length.
    void WriteByteArray(const unsigned char* data, unsigned int length) { Write(data, length); }
    void WriteRaw(const void* data, unsigned int length) { Write(data, length); }
    void ReadByteArray(unsigned char* buffer, unsigned int length) { take(buffer, length); }
    void ReadRaw(void* buffer, unsigned int length) { take(buffer, length); }

    // Reads `length` bytes, a length taken from the stream, into `out` (resized to it). A length of at most
    // kReadChunk, or one the back end says it can deliver (Remaining), is read at once; a longer one is read
    // in pieces of kReadChunk bytes, so that memory grows only with the bytes that arrive and the back end's
    // own error is thrown where the data runs out.
    void readBytes(QXString<char>& out, uint64_t length);
    void readBytes(ByteString& out, uint64_t length);
    // How many of `count` items read from the stream to allocate ahead: `count`, but at most what
    // kReadChunk bytes of `itemSize` each hold. Readers reserve that much and grow as items arrive.
    static uint64_t reserveFor(uint64_t count, size_t itemSize) noexcept {
        const uint64_t cap = kReadChunk / (itemSize ? itemSize : 1);
        return count < cap ? count : (cap ? cap : 1);
    }

    // Largest length a string read accepts.
    uint32_t m_maxStringLength;
    // 32- and 64-bit integers use the compact form.
    bool m_compactInts;
    // The stream is being written (true) or read (false).
    bool m_writeMode;

protected:
    // Lends the base the back end's bytes in memory: from *position to the end of *bytes they are the
    // stream's next bytes, and the operators take them directly, calling Read only when a value needs more
    // than they hold. Both pointers name members of the back end, read afresh at every use, so that what the
    // back end (or the owner of a public buffer) changes is always seen. Null pointers: every read is a Read.
    // A subclass that must see every read (one that overrides Read) lends nothing.
    void lendWindow(const ByteString* bytes, uint64_t* position) noexcept {
        m_window = bytes;
        m_windowPosition = position;
    }

    // Fills `buffer` from the lent bytes when they suffice, else through Read.
    void take(void* buffer, unsigned int length) {
        if (m_window != nullptr) {
            const uint64_t position = *m_windowPosition;
            const size_t size = m_window->size();
            if (position <= size && length <= size - position) {
                if (length > 0)
                    std::memcpy(buffer, m_window->data() + position, length);
                *m_windowPosition = position + length;
                return;
            }
        }
        Read(buffer, length);
    }

    ByteOrder m_hostOrder;
    ByteOrder::Endian m_streamOrder;

private:
    friend class StorageNesting;
    friend Storage& operator<<(Storage& s, const IVariant& v);
    friend Storage& operator<<(Storage& s, const std::map<QXString<char>, IVariant>& m);

    template <class T> void writeFixed(T v);
    template <class T> T readFixed();
    // A compact integer's marker byte and its value in sizeof(T) bytes, in one Write.
    template <class T> void writeMarked(unsigned char marker, T v);
    template <class Bytes> void readBytesInto(Bytes& out, uint64_t length);
    // A length or count as an unsigned int; IException code 3 when it does not fit in 32 bits.
    void writeLength(size_t length);
    // Writes in as many calls as `length` needs (one below 4 GiB).
    void writeAll(const void* data, uint64_t length);

    // Arrays and dictionaries open at this moment, for kMaxNesting.
    unsigned m_nesting = 0;
    const ByteString* m_window = nullptr;
    uint64_t* m_windowPosition = nullptr;
};

// A tagged value: the tag byte, then its payload. Tags 15 (pointer) and 16 (script object reference) have no
// stream form: the tag byte is written, then IException code 3 is thrown; reading a tag above 14 throws it
// too.
Storage& operator<<(Storage& s, const IVariant& v);
Storage& operator>>(Storage& s, IVariant& v);

// A dictionary body: the entry count, then each key (a string) and value (a tagged value) in key order.
// Reading adds to the map without clearing it; a repeated key keeps the last value.
Storage& operator<<(Storage& s, const std::map<QXString<char>, IVariant>& m);
Storage& operator>>(Storage& s, std::map<QXString<char>, IVariant>& m);

// An array body: the element count, then the elements as tagged values. Reading leaves exactly that many.
Storage& operator>>(Storage& s, std::vector<IVariant>& v);
// Not a body writer: without this, an array would silently be written as a tagged value, which the body
// reader above does not read. Write `IVariant(array)` to store a tagged array.
Storage& operator<<(Storage& s, const std::vector<IVariant>& v) = delete;
