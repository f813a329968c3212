/*
 * Checks the readers of the kernel's and the distribution's text on fixed samples, so that old
 * kernels, ARM processors and damaged files are covered on whatever machine runs the tests. Each
 * parser gets a table of texts with the expected results, and a trace names the row that failed.
 * What cannot be read is expected as a cleared flag, a zero or an empty string. Only the kernel
 * release and the disk space are asked of the running system, so those checks hold bounds instead
 * of exact values.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "Platform/SystemInfo.h"

namespace systeminfotest {

// The samples give kB, the results are bytes: 100 kB is expected as 102400.
constexpr uint64_t KiB = 1024;

// Each figure has its own flag, except that the two swap figures share one, so a real 0 (no swap
// set up) can be told from a line that was missing or unreadable.
TEST(SystemInfo, ParsesMemInfo) {
    struct Case {
        const char* what;
        std::string text;
        bool hasTotal, hasAvailable, hasSwap;
        uint64_t total, available, swapTotal, swapFree;
    };
    // MemFree differs from MemAvailable here, so taking the wrong one would show. SwapCached and
    // the unitless HugePages_Total must not disturb the other figures.
    const std::string full = "MemTotal:       24682156 kB\n"
                             "MemFree:        23926028 kB\n"
                             "MemAvailable:   24285364 kB\n"
                             "Buffers:            9056 kB\n"
                             "SwapCached:            0 kB\n"
                             "SwapTotal:       2097148 kB\n"
                             "SwapFree:        2097000 kB\n"
                             "HugePages_Total:       0\n";
    // The overflow row sits exactly on the edge: 18014398509481984 is 2^54, and times 1024 that is
    // 2^64, one more than 64 bits hold. The figure must then be dropped, not wrapped to 0 with its
    // flag set. With SwapTotal alone, the 50 kB that was read is not handed out either.
    const Case cases[] = {
        {"a full file", full, true, true, true, 24682156 * KiB, 24285364 * KiB, 2097148 * KiB, 2097000 * KiB},
        {"no final line end", "MemTotal: 8388608 kB\nMemAvailable: 1 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB",
         true, true, true, 8 * KiB * KiB * KiB, KiB, 0, 0},
        {"an old kernel without MemAvailable falls back to MemFree",
         "MemTotal: 100 kB\nMemFree: 40 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n", true, true, true, 100 * KiB,
         40 * KiB, 0, 0},
        {"one swap line alone gives no swap figures", "MemTotal: 100 kB\nSwapTotal: 50 kB\n", true, false,
         false, 100 * KiB, 0, 0, 0},
        {"the first of repeated lines counts", "MemTotal: 1 kB\nMemTotal: 2 kB\n", true, false, false, KiB, 0,
         0, 0},
        {"a value too large for 64 bits in bytes", "MemTotal: 18014398509481984 kB\n", false, false, false, 0,
         0, 0, 0},
        {"a value beyond 64 bits", "MemTotal: 99999999999999999999999 kB\n", false, false, false, 0, 0, 0, 0},
        {"a value that is not a number", "MemTotal: lots kB\nMemAvailable: -5 kB\n", false, false, false, 0,
         0, 0, 0},
        {"an unknown unit", "MemTotal: 5 MB\n", false, false, false, 0, 0, 0, 0},
        {"trailing rubbish after the unit", "MemTotal: 5 kB x\n", false, false, false, 0, 0, 0, 0},
        {"a similar name is not the figure", "MemTotalX: 5 kB\nXMemTotal: 6 kB\n", false, false, false, 0, 0,
         0, 0},
        {"lines without a colon and empty text", "garbage\n\n\n", false, false, false, 0, 0, 0, 0},
        {"a bare number is bytes", "MemTotal: 4096\n", true, false, false, 4096, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Platform::MemoryFigures m = Platform::parseMemInfo(c.text);
        EXPECT_EQ(m.hasTotal, c.hasTotal);
        EXPECT_EQ(m.hasAvailable, c.hasAvailable);
        EXPECT_EQ(m.hasSwap, c.hasSwap);
        EXPECT_EQ(m.total, c.total);
        EXPECT_EQ(m.available, c.available);
        EXPECT_EQ(m.swapTotal, c.swapTotal);
        EXPECT_EQ(m.swapFree, c.swapFree);
        // Stays 0 even for rubbish: unreadable text shows in the flags, not as an error number.
        EXPECT_EQ(m.error, 0);
    }
}

// The first processor's line decides and the fraction is dropped: 2096.017 gives 2096, though the
// second processor has 3000. Zero stands for unknown, also for a number too large for 32 bits.
TEST(SystemInfo, ParsesCpuInfoMegahertz) {
    const struct {
        const char* text;
        uint32_t mhz;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 2096.017\ncache size\t: 16384 KB\n"
         "processor\t: 1\ncpu MHz\t\t: 3000.000\n",
         2096},
        {"cpu MHz : 800", 800},
        {"processor : 0\nBogoMIPS : 48.00\n", 0}, // an ARM kernel gives no frequency here
        {"cpu MHz\t\t: unknown\n", 0},
        {"cpu MHz\t\t: 99999999999\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Platform::parseCpuInfoMHz(c.text), c.mhz);
    }
}

// The first vendor_id line wins over later processors, and a line with nothing after the colon
// gives the same empty result as no line at all.
TEST(SystemInfo, ParsesCpuInfoVendor) {
    const struct {
        const char* text;
        const char* vendor;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nprocessor\t: 1\nvendor_id\t: Other\n",
         "GenuineIntel"},
        {"vendor_id : AuthenticAMD", "AuthenticAMD"},
        {"processor : 0\nCPU implementer : 0x41\n", ""}, // ARM
        {"vendor_id\t:\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Platform::parseCpuInfoVendor(c.text), c.vendor);
    }
}

// The value may stand in double quotes, single quotes or none. Backslash escapes are undone inside
// double quotes, and a missing closing quote still yields the text up to the end. The key must
// match from the start of the line.
TEST(SystemInfo, ParsesOsReleasePrettyName) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39'", "Fedora Linux 39"},
        {"PRETTY_NAME=Alpine\n", "Alpine"},
        {"PRETTY_NAME=\"say \\\"hi\\\" \\\\ there\"", "say \"hi\" \\ there"},
        {"PRETTY_NAME=\"unterminated", "unterminated"},
        {"XPRETTY_NAME=\"no\"\nNAME=x\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Platform::parseOsReleasePrettyName(c.text), c.name);
    }
    // A name is cut at 512 characters, so an oversized file cannot hand on an endless one.
    EXPECT_EQ(Platform::parseOsReleasePrettyName("PRETTY_NAME=" + std::string(2000, 'x')).size(), 512u);
}

TEST(SystemInfo, ParsesReleaseNumbers) {
    const struct {
        const char* text;
        uint32_t major, minor, patch;
    } cases[] = {
        {"6.1.0-18-amd64", 6, 1, 0},
        {"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133},
        {"4.9", 4, 9, 0},
        {"6", 6, 0, 0},
        {"6.x.3", 6, 0, 0},           // numbers after a missing one stay 0
        {"99999999999.1.2", 0, 0, 0}, // does not fit 32 bits
        {"", 0, 0, 0},
        {"-1.2.3", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 7, a value no row expects, shows that all three outputs are written even
        // when nothing could be parsed.
        uint32_t major = 7, minor = 7, patch = 7;
        Platform::parseReleaseNumbers(c.text, major, minor, patch);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(patch, c.patch);
    }
    EXPECT_FALSE(Platform::kernelRelease().empty());
}

TEST(SystemInfo, DiskSpaceOfAMissingPathFails) {
    Platform::DiskSpace space;
    int error = 0;
    EXPECT_FALSE(Platform::diskSpace("/no/such/folder/anywhere", space, error));
    EXPECT_EQ(error, ENOENT);
    // The root folder always exists, and the figures below mean something only after a success,
    // hence the assertion that ends the test.
    ASSERT_TRUE(Platform::diskSpace("/", space, error));
    EXPECT_GT(space.total, 0u);
    // Free space can include blocks reserved for the superuser, so what is available to the
    // program may be less but not more.
    EXPECT_LE(space.available, space.free);
    EXPECT_LE(space.free, space.total);
}

} // namespace systeminfotest
