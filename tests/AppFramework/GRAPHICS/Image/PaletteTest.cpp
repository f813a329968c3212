// Palettes: the built-in web table against a Python computation of its description; nearest-entry tables
// against a NumPy brute-force search, for the web palette and random ones; the colour table files.
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/GRAPHICS/Image/IColorConverter.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"
#include "TestSupport/CapturingLogger.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/Hex.h"
#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedCurrentDir.h"
#include "TestSupport/ScopedTempDir.h"

namespace palettetest {

using Bytes = std::vector<uint8_t>;

Bytes hexBytes(const std::string& hex) {
    const ByteString b = testsupport::bytes(hex);
    return Bytes(b.begin(), b.end());
}

// A palette with the entries and count a test gives.
class SizedPalette : public IPalette {
public:
    SizedPalette(const Bytes& entries, int count) {
        std::memcpy(m_entries, entries.data(), sizeof m_entries);
        m_count = count;
    }
};

struct Reference {
    Bytes web;
    struct Table {
        int count;
        Bytes entries, inverse;
    };
    std::vector<Table> tables;
};

const Reference& reference() {
    static Reference* ref = [] {
        auto* r = new Reference;
        std::istringstream lines(testsupport::runProgram(
            {"/usr/bin/python3", testsupport::dataPath("AppFramework/GRAPHICS/palette_reference.py")}));
        std::string kind, a, b;
        int count;
        while (lines >> kind) {
            if (kind == "web") {
                lines >> a;
                r->web = hexBytes(a);
            } else {
                lines >> count >> a >> b;
                r->tables.push_back({count, hexBytes(a), hexBytes(b)});
            }
        }
        return r;
    }();
    return *ref;
}

// Each test computes and writes its tables in a folder of its own.
class ColourTables : public testing::Test {
protected:
    testsupport::ScopedTempDir m_dir;
    testsupport::ScopedCurrentDir m_cwd{m_dir.path()};

    static std::unique_ptr<IColorConverter> converterFor(const Bytes& entries, int count) {
        CountedPointer<IPalette> palette(new SizedPalette(entries, count));
        return std::make_unique<IColorConverter>(*palette);
    }
};

TEST(WebPalette, EqualsItsDescriptionInStoredOrder) {
    const CountedPointer<IPalette> web = IPalette::GetWebPalette();
    EXPECT_EQ(web->GetName(), "Web");
    EXPECT_EQ(web->GetCount(), 256);
    EXPECT_EQ(web->GetVersion(), 1u);
    EXPECT_EQ(web->GetLoadState(), 4);
    const auto* bytes = reinterpret_cast<const uint8_t*>(web->GetEntries());
    EXPECT_EQ(Bytes(bytes, bytes + 1024), reference().web);
    EXPECT_EQ(IPalette::GetWebPalette().get(), web.get()) << "one shared palette";
    IPalette copy(*web);
    EXPECT_EQ(copy.GetName(), "Web");
    EXPECT_EQ(0, std::memcmp(copy.GetEntries(), web->GetEntries(), 1024));
    EXPECT_EQ(copy.GetConverter(), nullptr);
}

TEST_F(ColourTables, InverseTablesMatchTheBruteForceSearch) {
    for (const Reference::Table& t : reference().tables) {
        SCOPED_TRACE("count " + std::to_string(t.count));
        std::unique_ptr<IColorConverter> converter = converterFor(t.entries, t.count);
        EXPECT_EQ(converter->GetCount(), t.count);
        EXPECT_EQ(Bytes(converter->GetInverseTable(), converter->GetInverseTable() + 32768), t.inverse);
        // Read back from the file it wrote: the same table.
        std::unique_ptr<IColorConverter> again = converterFor(t.entries, t.count);
        EXPECT_EQ(0, std::memcmp(again->GetInverseTable(), converter->GetInverseTable(), 32768));
    }
    // Black and white: the sum of the three channels decides.
    const Reference::Table& bw = reference().tables.back();
    std::unique_ptr<IColorConverter> converter = converterFor(bw.entries, 2);
    for (unsigned v = 0; v < 32768; v += 7) {
        const int sum = int(((v >> 10) & 31) * 8 + ((v >> 5) & 31) * 8 + (v & 31) * 8);
        if (sum <= 376) {
            EXPECT_EQ(converter->GetIndex(v), 0) << v;
        } else if (sum >= 384) {
            EXPECT_EQ(converter->GetIndex(v), 1) << v;
        }
    }
}

TEST_F(ColourTables, TableFilesAreUsedOnlyForTheirOwnEntries) {
    const Reference::Table& web = reference().tables[0];
    std::unique_ptr<IColorConverter> first = converterFor(web.entries, 256);
    EXPECT_EQ(first->TableFileName(), "cache/WebColorTab.dat");
    const std::string stored = testsupport::readFile("cache/WebColorTab.dat");
    Bytes file(stored.begin(), stored.end());
    // Magic and count as compact integers of the stream (a marker byte, then four or two bytes).
    ASSERT_EQ(file.size(), 34312u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x7F, 0x42, 0x45, 0x57, 0, 0x7E, 0, 1}));
    EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 8 + 1024), web.entries);
    EXPECT_EQ(Bytes(file.begin() + 8 + 1024 + 512, file.end()), web.inverse);
    EXPECT_EQ(file[8 + 1024 + 2 * 249], 0x00) << "(0xFF, 0, 0) is 31 × 1024, little-endian";
    EXPECT_EQ(file[8 + 1024 + 2 * 249 + 1], 0x7C);

    // A table file is read when it holds the same entries: a marked byte shows it was.
    file[8 + 1024 + 512 + 100] ^= 0xFF;
    std::ofstream("cache/WebColorTab.dat", std::ios::binary)
        .write(reinterpret_cast<char*>(file.data()), file.size());
    EXPECT_EQ(converterFor(web.entries, 256)->GetIndex(100), uint8_t(web.inverse[100] ^ 0xFF));

    // Another palette does not take the web table: it computes its own into a file of its own.
    const Reference::Table& other = reference().tables[1];
    std::unique_ptr<IColorConverter> second = converterFor(other.entries, other.count);
    EXPECT_EQ(Bytes(second->GetInverseTable(), second->GetInverseTable() + 32768), other.inverse);
    const std::string name = second->TableFileName().c_str();
    EXPECT_EQ(name.rfind("cache/ColorTab_", 0), 0u) << name;
    struct stat st {};
    EXPECT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 34312);
    // The same entries with a smaller count are a different table.
    EXPECT_NE(converterFor(other.entries, 17)->TableFileName(), second->TableFileName());

    // A short table file is not used.
    std::ofstream(name, std::ios::binary | std::ios::trunc).write("abc", 3);
    std::unique_ptr<IColorConverter> third = converterFor(other.entries, other.count);
    EXPECT_EQ(Bytes(third->GetInverseTable(), third->GetInverseTable() + 32768), other.inverse);
    EXPECT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 34312) << "written again";
}

TEST_F(ColourTables, EntriesSetLaterUpdateTheTableAndFailedWritesSaySo) {
    const Reference::Table& t = reference().tables[1];
    CountedPointer<IPalette> palette(new SizedPalette(reference().tables[0].entries, 256));
    palette->SetConverter(std::make_unique<IColorConverter>(*palette));
    palette->SetEntries(0, 256, reinterpret_cast<const RGBA_t*>(t.entries.data()));
    EXPECT_EQ(
        Bytes(palette->GetConverter()->GetInverseTable(), palette->GetConverter()->GetInverseTable() + 32768),
        t.inverse);
    CapturedLog log;
    EXPECT_FALSE(palette->GetConverter()->WriteTables("no/such/folder/table.dat"));
    EXPECT_EQ(log.linesWith("no/such/folder/table.dat").size(), 1u);
    EXPECT_TRUE(palette->GetConverter()->WriteTables("written.dat"));
}

// Palettes are found by name from several loading threads while their last holders let go of them: a palette
// whose count already reached 0 is never handed out again (each thread keeps its own palette alive only
// briefly, so the table keeps meeting dying entries).
TEST(PaletteTable, ConcurrentLookupsNeverReviveADyingPalette) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 300; ++i) {
                unsigned version = 0;
                CountedPointer<IPalette> palette = IPalette::Get("racing-palette", version);
                ASSERT_GT(palette->refCount(), 0);
                EXPECT_EQ(palette->GetName(), "racing-palette");
            }
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace palettetest
