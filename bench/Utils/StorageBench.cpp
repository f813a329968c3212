// Decoding through Storage against plain references in the same run:
// - a realistic mix of records (compact integers, short strings, tagged values) decoded from a MemStorage,
//   against a hand-written decoder looping over the same raw bytes into the same kinds of values;
// - a 10 MB file of such records read field by field through a FileStorage, against reading the file whole
//   into a MemStorage first and decoding from memory.
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Utils/Storage/FileStorage.h"
#include "Utils/Files/IFileUnix.h"
#include "Utils/Values/IVariant.h"
#include "Utils/Storage/MemStorage.h"
#include "Utils/Storage/Storage.h"

namespace {

// Times the decoding of synthetic records along several routes and joins each route to its
// reference in a benchratio::Pair. The order of writes in writeRecord is the layout: readRecord
// and RawDecoder::read must take the fields in that same order, since nothing in the bytes names
// them. Both in-memory benchmarks decode the bytes that batch() builds once, and both file
// benchmarks read the file that recordFile() makes on first use. Each benchmark asks for its data
// before its timed loop, so building it is not measured.
constexpr int kRecordsPerBatch = 1000;

// One record: an id, a signed delta, a 16-bit flag word, a short name, a tagged value and a 64-bit stamp.
struct Record {
    unsigned int id;
    int delta;
    unsigned short flags;
    QXString<char> name;
    IVariant value;
    unsigned long long stamp;
};

// Every field is computed from i alone, so a given count of records yields the same values in each
// run. The type of each operand selects the stream operator, which makes the casts part of the
// format.
void writeRecord(Storage& s, int i) {
    static const char* const names[] = {
        "x", "pos", "Button_OK", "Scenes\\Intro", "alpha", "timeline.Main.07"};
    // The ids spread over the widths that RawDecoder::u32 tells apart: i = 1 gives 97 (one byte),
    // i = 4 gives 388 (marker and two bytes), i = 676 gives 65572 (marker and four bytes).
    s << static_cast<unsigned int>(i % 3 == 0 ? i : i * 97);
    // Mostly one-byte values from -6 to 6; every seventh record can go wider, as with i = 21,
    // which gives -20000 (16 bits), and i = 0, which gives -40000 (32 bits).
    s << (i % 5 - 2) * (i % 7 == 0 ? 20000 : 3);
    s << static_cast<unsigned short>(i & 0xFFFF);
    s << QXString<char>(names[i % 6]);
    switch (i % 5) {
    case 0:
        s << IVariant(i * 13);
        break;
    case 1:
        s << IVariant("label");
        break;
    case 2:
        s << IVariant(i * 0.25);
        break;
    case 3:
        s << IVariant(i % 2 == 0);
        break;
    default:
        // The shift pushes the value beyond 32 bits, so the widest integer form is exercised: i =
        // 4 gives 2 to the power 35.
        s << IVariant(static_cast<long long>(i) << 33);
        break;
    }
    s << static_cast<unsigned long long>(1700000000000ull + static_cast<unsigned long long>(i));
}

ByteString makeRecords(int count) {
    MemStorage s(true);
    for (int i = 0; i < count; ++i)
        writeRecord(s, i);
    return s.m_buffer;
}

// Decoding through the stream operators.
void readRecord(Storage& s, Record& r) {
    s >> r.id >> r.delta >> r.flags >> r.name >> r.value >> r.stamp;
}

// The reference: the same decoding written out over a pointer into the bytes, with the bounds checks any
// reader of outside data needs, into the same kinds of values.
class RawDecoder {
public:
    RawDecoder(const unsigned char* data, size_t size) : m_p(data), m_end(data + size) {}

    void read(Record& r) {
        r.id = u32();
        r.delta = s32();
        r.flags = fixed<uint16_t>();
        string(r.name);
        variant(r.value);
        r.stamp = u64();
    }

private:
    // Compares the bytes left with n instead of forming m_p + n, which could point past the buffer
    // when n is a large length from the data. The cursor moves only after this check, so m_end -
    // m_p stays non-negative.
    void need(size_t n) {
        if (static_cast<size_t>(m_end - m_p) < n)
            throw std::runtime_error("past end");
    }
    template <class T> T fixed() {
        need(sizeof(T));
        T v;
        // Fields follow each other without padding, so the cursor may be unaligned for T; memcpy
        // copes with that where a cast pointer would not. The bytes are taken in the host's order.
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return v;
    }
    unsigned char byte() {
        need(1);
        return *m_p++;
    }
    // A first byte up to 0xFD is the value itself, 0xFE announces two more bytes and 0xFF four:
    // 388 is read from 0xFE and a 16-bit 388.
    uint32_t u32() {
        const unsigned char b = byte();
        return b <= 0xFD ? b : b == 0xFE ? fixed<uint16_t>() : fixed<uint32_t>();
    }
    // The first byte is signed, so -128 to 125 stand for themselves and 0x7E and 0x7F are the
    // markers. The cast to int16_t restores the sign: -20000 is stored as 45536 and would
    // otherwise come back as that.
    int32_t s32() {
        const auto b = static_cast<signed char>(byte());
        return b <= 125    ? b
               : b == 0x7E ? static_cast<int16_t>(fixed<uint16_t>())
                           : static_cast<int32_t>(fixed<uint32_t>());
    }
    // Three wider forms need three markers, so 0xFD is a marker here but a plain value in u32().
    // The two readers cannot stand in for each other.
    uint64_t u64() {
        const unsigned char b = byte();
        if (b <= 0xFC)
            return b;
        if (b == 0xFD)
            return fixed<uint16_t>();
        if (b == 0xFE)
            return fixed<uint32_t>();
        return fixed<uint64_t>();
    }
    int64_t s64() {
        const auto b = static_cast<signed char>(byte());
        if (b <= 124)
            return b;
        if (b == 0x7D)
            return static_cast<int16_t>(fixed<uint16_t>());
        if (b == 0x7E)
            return static_cast<int32_t>(fixed<uint32_t>());
        return static_cast<int64_t>(fixed<uint64_t>());
    }
    void string(QXString<char>& out) {
        const uint32_t n = u32();
        // The length is checked before the bytes are touched, so a damaged length throws instead
        // of running past the end. A length of zero passes and gives an empty string.
        need(n);
        out.assign(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
    }
    void variant(IVariant& v) {
        switch (byte()) {
        case IVariant::kBool:
            v = IVariant(byte() != 0);
            break;
        case IVariant::kInt32:
            v = IVariant(static_cast<int>(s32()));
            break;
        case IVariant::kDouble:
            v = IVariant(std::bit_cast<double>(fixed<uint64_t>()));
            break;
        case IVariant::kString: {
            auto* text = new QXString<char>;
            // The variant is built around the pointer first and the text filled in afterwards,
            // which relies on the variant keeping this very object rather than a copy.
            IVariant adopted(text);
            string(*text);
            v = std::move(adopted);
            break;
        }
        case IVariant::kInt64:
            v = IVariant(static_cast<long long>(s64()));
            break;
        default:
            // Without a known tag the size of the value is unknown too, so decoding cannot go on
            // to the next field.
            throw std::runtime_error("tag");
        }
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
};

const ByteString& batch() {
    static const ByteString bytes = makeRecords(kRecordsPerBatch);
    return bytes;
}

void BM_DecodeRecordsMemStorage(benchmark::State& state) {
    MemStorage s(batch(), false);
    Record r;
    for (auto _ : state) {
        // Rewinds to the first record; without it the second iteration would start at the end of
        // the data.
        s.m_position = 0;
        for (int i = 0; i < kRecordsPerBatch; ++i) {
            readRecord(s, r);
            benchmark::DoNotOptimize(r.stamp);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecordsPerBatch);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(batch().size()));
}
BENCHMARK(BM_DecodeRecordsMemStorage);

void BM_DecodeRecordsRawLoop(benchmark::State& state) {
    const ByteString& bytes = batch();
    Record r;
    for (auto _ : state) {
        RawDecoder d(bytes.data(), bytes.size());
        for (int i = 0; i < kRecordsPerBatch; ++i) {
            d.read(r);
            benchmark::DoNotOptimize(r.stamp);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecordsPerBatch);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeRecordsRawLoop);
// The strings must match the names under which the benchmarks are registered, which are the
// function names, so a rename has to be made in both places.
const benchratio::Pair decodePair("BM_DecodeRecordsMemStorage", "BM_DecodeRecordsRawLoop");

// A file of about 10 MB of records, made once in the temporary folder and removed at exit.
struct RecordFile {
    RecordFile() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/orr_storage_bench_" + std::to_string(getpid());
        FileStorage out(path, true);
        MemStorage chunk(true);
        size_t written = 0;
        // written grows only when a chunk is flushed, so the loop ends right after a flush: no
        // record stays behind in chunk, and records counts exactly what the file holds. With
        // chunks of at least 64 KiB, 160 flushes at most reach 10 MiB.
        for (int i = 0; written < (10u << 20); ++i) {
            writeRecord(chunk, i);
            ++records;
            if (chunk.m_buffer.size() >= (1u << 16)) {
                out.Write(chunk.m_buffer.data(), static_cast<unsigned int>(chunk.m_buffer.size()));
                written += chunk.m_buffer.size();
                chunk.m_buffer.clear();
                chunk.m_position = 0;
            }
        }
        size = written;
    }
    ~RecordFile() { std::remove(path.c_str()); }

    QXString<char> path;
    size_t size = 0;
    int records = 0;
};

const RecordFile& recordFile() {
    static const RecordFile file;
    return file;
}

void BM_FileFieldByFieldFileStorage(benchmark::State& state) {
    const RecordFile& file = recordFile();
    Record r;
    for (auto _ : state) {
        // Opened anew in each iteration, so reading starts at the first record and the cost of
        // opening is timed, as it is in the whole-file benchmark.
        FileStorage s(file.path, false);
        for (int i = 0; i < file.records; ++i) {
            readRecord(s, r);
            benchmark::DoNotOptimize(r.stamp);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size));
}
BENCHMARK(BM_FileFieldByFieldFileStorage)->Unit(benchmark::kMillisecond);

void BM_FileWholeIntoMemStorage(benchmark::State& state) {
    const RecordFile& file = recordFile();
    Record r;
    for (auto _ : state) {
        MemStorage s(false);
        IFileUnix in(file.path, IFile::ReadOnly, IFile::OpenExisting, IFile::SeekStart);
        // Sized before the read, which fills the existing bytes. The allocation falls inside the
        // timed loop and counts as part of this route.
        s.m_buffer.resize(IFile::size(file.path));
        if (in.read(s.m_buffer.data(), s.m_buffer.size()) != static_cast<int64_t>(s.m_buffer.size()))
            state.SkipWithError("short read");
        for (int i = 0; i < file.records; ++i) {
            readRecord(s, r);
            benchmark::DoNotOptimize(r.stamp);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size));
}
BENCHMARK(BM_FileWholeIntoMemStorage)->Unit(benchmark::kMillisecond);
const benchratio::Pair filePair("BM_FileFieldByFieldFileStorage", "BM_FileWholeIntoMemStorage");

} // namespace
