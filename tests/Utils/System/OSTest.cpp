/*
 * Exercises the operating system layer on a running Linux: system names and codes, machine facts,
 * counters, folders, shell services, clock, call stack and the opening of URLs. Machine facts are
 * compared with what tools such as uname, df, awk and Python report, so the expected values follow
 * the host. Several functions keep their first answer for the whole process, so some tests depend
 * on being the first to ask. Fakes are installed as plain pointers and taken out again before they
 * go out of scope, and environment changes are held by scoped objects.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport/RunProgram.h"
#include "TestSupport/ScopedEnv.h"
#include "TestSupport/ScopedTempDir.h"
#include "TestSupport/SystemLogCapture.h"
#include "TestSupport/Threads.h"
#include "Utils/System/AppShellServices.h"
#include "Utils/System/OS.h"
#include "Utils/System/ResolutionDataSource.h"
#include "Utils/Text/StringStream.h"

namespace ostest {

// Outside the anonymous namespace: only exported functions have names in a call stack.
__attribute__((noinline)) void recognisableCallerOfDumpCallstack(StringStream& out) {
    // Being noinline, this function has a frame of its own, whose name CallStackNamesTheCallers
    // looks for in the text.
    OS_DumpCallstack(out);
    asm volatile(""); // keeps this frame from being a tail call
}

using testsupport::runProgram;

// Command output ends in a newline that would spoil comparisons. Only trailing newlines and spaces
// go; leading ones stay, and a text made of nothing else becomes empty.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

uint64_t toNumber(const std::string& s) {
    // stoull throws when there is no number, so a command that printed nothing fails the test
    // instead of counting as 0.
    return std::stoull(trimmed(s));
}

// ---- Names and codes ----

TEST(OSNames, SystemCodesAndDisplayNames) {
    const struct {
        uint32_t system;
        const char* code;
        OS::ePlatform platform; // what the code maps back to (0: the code is not read back)
        const char* name;       // display name on that platform
    } cases[] = {
        {1, "N351", OS::kPlatformWindows, "Windows NT 3.51"},
        {4, "98", OS::kPlatformWindows, "Windows 98"},
        {5, "98", OS::kPlatformWindows, "Windows 98 SE"},
        {8, "Me", OS::kPlatformWindows, "Windows ME"},
        {9, "OS8", OS::kPlatformMacOS, "Macintosh OS 8"},
        {11, "OSX0", OS::kPlatformMacOSX, "Mac OS X 10.0"},
        {16, "OSX5", OS::kPlatformMacOSX, "Mac OS X 10.5"},
        {17, "2K3", OS::kPlatformWindows, "Windows Server 2003"},
        {22, "2K8R2", OS::kPlatformWindows, "Windows Server 2008 R2"},
        {25, "IOS5", OS::kPlatformIOS, "iOS 5"},
        {32, "IOS9", OS::kPlatformIOS, "iOS 9"},
        {35, "OSX11", OS::kPlatformMacOSX, "Mac OS X 10.11"},
        {36, "OSX12", OS::kPlatformMacOSX, "macOS 10.12"},
        {38, "Unity5", OS::kPlatformUnity3d, "Unity3d"},
        {42, "IOS13", OS::kPlatformIOS, "iOS 13"},
        {43, "OSX14", OS::kPlatformMacOSX, "macOS 10.14"},
        {250, "Unity+", OS::kPlatformUnknown, "Unity3d"},
        {251, "Android+", OS::kPlatformAndroid, "Android"},
        {252, "NaCl", OS::kPlatformChrome, "Chrome"},
        {253, "IOS+", OS::kPlatformIOS, "iOS > 13"},
        {254, "OSX+", OS::kPlatformMacOSX, "macOS > 10.14"},
        {255, "Win+", OS::kPlatformWindows, "Windows Newest"},
        {0, "UNK?", OS::kPlatformUnknown, nullptr},
        {44, "UNK?", OS::kPlatformUnknown, nullptr},
        {249, "UNK?", OS::kPlatformUnknown, nullptr},
    };
    // Codes are not unique: Windows 98 and 98 SE are both written "98", so the display name has to
    // come from the system number. 44 and 249 are the ends of the unused range between the last
    // single release, 43, and the open-ended entries from 250.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        const auto system = static_cast<OS::eSystem>(c.system);
        QXString<char> out;
        EXPECT_EQ(OS::MapEnumToCode(system, out), c.code);
        EXPECT_EQ(OS::MapSystemToStr(system, out), c.code);
        EXPECT_EQ(OS::GetPlatformForSystem(system), c.platform);
        if (c.name != nullptr && c.platform != OS::kPlatformUnknown) {
            EXPECT_EQ(OS::MapInfo(c.platform, system, out), c.name);
        }
    }
    QXString<char> out;
    // The row for system 250 carries no platform, so the loop skips its display name; here the
    // platform is given directly.
    EXPECT_EQ(OS::MapInfo(OS::kPlatformUnity3d, OS::kUnityNewer, out), "Unity3d");
}

TEST(OSNames, DisplayNamesOfReleasesAPlatformDoesNotList) {
    const struct {
        uint32_t platform, system;
        const char* name;
    } cases[] = {
        {1, 9, "Unknown Windows!"},
        {1, 0, "Unknown Windows!"},
        {3, 11, "Macintosh OS Unknown"},
        {4, 20, "macOS > 10.14"},
        {4, 250, "macOS > 10.14"},
        {5, 43, "iOS > 13"},
        {2, 0, "Linux"},
        {2, 20, "Linux"},
        {6, 0, "Chrome"},
        {7, 5, "Android"},
        {8, 0, "ARC"},
        {9, 0, "Unity3d"},
        {0, 20, "Unknown Platform!"},
        {10, 20, "Unknown Platform!"},
    };
    // Windows and Macintosh OS answer a release they do not list with an unknown name, while Mac
    // OS X and iOS answer with their open-ended newest entry. Linux has the same name for either
    // system number.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.platform << "/" << c.system);
        // Starts with other text to show that the name replaces what the string held.
        QXString<char> out = "previous";
        EXPECT_EQ(
            OS::MapInfo(static_cast<OS::ePlatform>(c.platform), static_cast<OS::eSystem>(c.system), out),
            c.name);
    }
}

TEST(OSNames, CodesMapToPlatformAndSystem) {
    const struct {
        const char* code;
        uint32_t platform, system; // 99: left unchanged
    } cases[] = {
        {"98", 1, 4},       {"IOS", 5, 25},       {"WIN", 1, 0},    {"MAC?", 3, 0},    {"LNX", 2, 0},
        {"UNK?", 0, 0},     {"Unity3d+", 9, 250}, {"OSX+", 4, 254}, {"Win10", 1, 33},  {"", 0, 0},
        {"Unity+", 99, 99}, {"osx10", 99, 99},    {"win7", 99, 99}, {"OSX15", 99, 99}, {" OSX10", 99, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // 99 is a value no code maps to, so it shows whether the outputs were written. An unknown
        // code leaves both alone and the return value is then the untouched 99; an empty code
        // counts as known and sets both to 0. Codes match exactly, with their case and without
        // trimming, so "osx10" and " OSX10" are unknown.
        OS::ePlatform platform = static_cast<OS::ePlatform>(99);
        OS::eSystem system = static_cast<OS::eSystem>(99);
        EXPECT_EQ(OS::MapCodeToEnum(c.code, platform, system), c.system);
        EXPECT_EQ(platform, c.platform);
        EXPECT_EQ(system, c.system);
        // This variant has no output to leave unchanged, so it answers 0 for an unknown code.
        EXPECT_EQ(OS::MapStrToSystem(c.code), c.system == 99 ? 0u : c.system);
    }
}

TEST(OSNames, PlatformAndArchitectureNames) {
    const char* platforms[] = {"Unknown", "Windows", "Linux",   "MacOS", "MacOSX",
                               "IOS",     "Chrome",  "Android", "ARC",   "Unity3d"};
    // The array index is the platform's number, so the order of the names has to follow the enum.
    for (uint32_t p = 0; p < 10; ++p) {
        QXString<char> out;
        EXPECT_EQ(OS::MapPlatformToStr(static_cast<OS::ePlatform>(p), out), platforms[p]);
    }
    QXString<char> out;
    EXPECT_EQ(OS::MapPlatformToStr(static_cast<OS::ePlatform>(10), out), "Unknown");

    // Names are compared without regard to case but as a whole, so "Mac" and "LinuxX" give 0.
    // "ARC" is written for platform 8 yet reads as 0.
    const std::map<std::string, uint32_t> parsedPlatforms = {
        {"macosx", 4}, {"WINDOWS", 1}, {"ios", 5},     {"Linux", 2}, {"MACOS", 3},
        {"chrome", 6}, {"Android", 7}, {"unity3d", 9}, {"ARC", 0},   {"Unknown", 0},
        {"", 0},       {"Mac", 0},     {"LinuxX", 0},
    };
    for (const auto& [name, platform] : parsedPlatforms)
        EXPECT_EQ(OS::MapStrToPlatform(name), platform) << name;

    const char* archs[] = {"", "x86", "x86_64", "ppc", "ppc64", "arm", "pnacl", "mips", "arm64"};
    for (uint32_t a = 0; a < 9; ++a) {
        EXPECT_EQ(OS::MapArchToStr(static_cast<OS::eArch>(a), out), archs[a]);
        // Number 0 has the empty name; reading an empty text is checked separately below.
        if (a != 0) {
            EXPECT_EQ(OS::MapStrToArch(QXString<char>(archs[a])), a);
        }
    }
    EXPECT_EQ(OS::MapArchToStr(static_cast<OS::eArch>(9), out), "");
    EXPECT_EQ(OS::MapStrToArch("X86_64"), OS::kArchX86_64);
    EXPECT_EQ(OS::MapStrToArch("ARM64"), OS::kArchARM64);
    // uname's own word for this architecture is not among the names read here; "arm64" is.
    EXPECT_EQ(OS::MapStrToArch("aarch64"), OS::kArchUnknown);
    EXPECT_EQ(OS::MapStrToArch(""), OS::kArchUnknown);
}

TEST(OSNames, ParsesListsOfSystemsAndArchitectures) {
    const struct {
        const char* text;
        uint32_t platform;
        std::set<OS::eSystem> expected;
    } cases[] = {
        {"OSX10, OSX11 ,Win7", 4, {OS::kOSX10_10, OS::kOSX10_11}},
        {"OSX10, OSX11 ,Win7", 0, {OS::kWin7, OS::kOSX10_10, OS::kOSX10_11}},
        {"OSX10,,  ,\tOSX11", 0, {OS::kOSX10_10, OS::kOSX10_11}},
        {"Win7 bogus WIN LNX Unity+ 98", 0, {OS::kWin98, OS::kWin7}}, // codes of system 0 add nothing
        {"Unity3d+ IOS", 9, {OS::kUnityNewer}},
        {"Win7", 4, {}},
        {",, ", 0, {}},
        {"", 0, {}},
    };
    // Platform 0 accepts systems of every platform, any other number filters: "OSX10, OSX11 ,Win7"
    // with 4 drops Win7, which belongs to platform 1. Commas, spaces and tabs separate, empty
    // pieces are skipped, and the return value says whether the set ended up with anything in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::set<OS::eSystem> systems = {OS::kWinXP}; // emptied first
        EXPECT_EQ(OS::ParseSystemsStr(c.text, static_cast<OS::ePlatform>(c.platform), systems),
                  !c.expected.empty());
        EXPECT_EQ(systems, c.expected);
    }
    // The set begins with a value that is not in the text, which shows that it is emptied first.
    // Unknown words are passed over, and a text with nothing else gives false and an empty set.
    std::set<OS::eArch> archs = {OS::kArchMIPS};
    EXPECT_TRUE(OS::ParseArchsStr("x86_64, ARM64 sparc,x86", archs));
    EXPECT_EQ(archs, (std::set<OS::eArch>{OS::kArchX86, OS::kArchX86_64, OS::kArchARM64}));
    EXPECT_FALSE(OS::ParseArchsStr("sparc", archs));
    EXPECT_TRUE(archs.empty());
}

// ---- The running system ----

TEST(OSFacts, IdentifiesLinuxAndTheArchitectureUnameReports) {
    // Before GetInfo has run, the accessors determine the platform themselves.
    EXPECT_EQ(OS::GetPlatform(), OS::kPlatformLinux);
    // Both variables start with values other than the expected ones, so GetInfo has to write them
    // to pass.
    OS::ePlatform platform = OS::kPlatformUnknown;
    OS::eSystem system = OS::kWin7;
    EXPECT_EQ(OS::GetInfo(platform, system), OS::kSystemUnknown);
    EXPECT_EQ(platform, OS::kPlatformLinux);
    EXPECT_EQ(system, OS::kSystemUnknown);
    QXString<char> name;
    EXPECT_EQ(OS::MapInfo(platform, system, name), "Linux");
    EXPECT_FALSE(OS::IsMacOSX());
    EXPECT_FALSE(OS::IsIOS());
    EXPECT_FALSE(OS::IsOSXOrBetter(OS::kSystemUnknown));
    EXPECT_FALSE(OS::IsWinNTPlatform());
    EXPECT_FALSE(OS::IsWin9xPlatform());
    EXPECT_FALSE(OS::IsServerOS());
    // The version figures are the kernel's release: "6.1.0-18-amd64" is 6.1, build 0, patch level the text.
    const std::string release = trimmed(runProgram({"uname", "-r"}));
    unsigned major = 0, minor = 0, build = 0;
    // Two numbers are enough, because a release may have no third one; build then stays 0, which
    // is also what is expected of GetServicePackInfo().
    ASSERT_GE(std::sscanf(release.c_str(), "%u.%u.%u", &major, &minor, &build), 2) << release;
    EXPECT_EQ(OS::GetServicePackInfo().majorVersion, major);
    EXPECT_EQ(OS::GetServicePackInfo().minorVersion, minor);
    EXPECT_EQ(OS::GetServicePackInfo().buildNumber, build);
    // Python's own reader of os-release names the distribution.
    const std::string distribution = trimmed(
        runProgram({"/usr/bin/python3", "-c",
                    "import platform; print(platform.freedesktop_os_release().get('PRETTY_NAME', ''))"}));
    // For example "6.1.0-18-amd64 (name)", or the release alone when os-release gives no name.
    EXPECT_EQ(OS::GetPatchLevel(), distribution.empty() ? release : release + " (" + distribution + ")");

    // uname names some architectures differently.
    const std::map<std::string, std::string> unameToOurs = {
        {"x86_64", "x86_64"}, {"i686", "x86"}, {"aarch64", "arm64"}, {"armv7l", "arm"}, {"ppc64le", "ppc64"}};
    const std::string machine = trimmed(runProgram({"uname", "-m"}));
    // Has to stop the test for a machine missing from the map, since at() below would throw.
    ASSERT_TRUE(unameToOurs.count(machine)) << machine;
    EXPECT_EQ(OS::MapArchToStr(OS::GetArch(), name), unameToOurs.at(machine));
}

TEST(OSFacts, ProcessorsPageSizeAndMachineAgreeWithSystemTools) {
    const uint64_t processors = testsupport::processorsForThisProcess();
    EXPECT_EQ(OS::GetNumProcessors(), processors);
    EXPECT_EQ(OS::GetNumProcessors(), processors); // cached

    OS::CPUInfo cpu;
    ASSERT_TRUE(OS::GetCPUInformation(cpu));
    EXPECT_EQ(cpu.processorCount, processors);
    // One bit per processor: 8 processors give (1 << 8) - 1 = 255. From 32 on all bits are set,
    // and the shift is avoided because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(cpu.activeProcessorMask, processors >= 32 ? 0xFFFFFFFFu : (1u << processors) - 1);
    EXPECT_EQ(cpu.pageSize, toNumber(runProgram({"getconf", "PAGESIZE"})));
    EXPECT_EQ(cpu.machineClass, trimmed(runProgram({"uname", "-m"})));
}

TEST(OSFacts, ModelIsTheFirmwareProductNameOrReportedMissing) {
    testsupport::SystemLogCapture log;
    // The DMI file is preferred and the device tree read only without it; the device tree text
    // ends in a zero byte, hence the '\0' delimiter. With neither file the expected model stays
    // empty and an error message is expected.
    std::ifstream product("/sys/devices/virtual/dmi/id/product_name");
    std::ifstream tree("/proc/device-tree/model");
    std::string expected;
    if (product)
        std::getline(product, expected);
    else if (tree)
        std::getline(tree, expected, '\0');
    expected = trimmed(expected);
    OS::CPUInfo cpu;
    OS::GetCPUInformation(cpu);
    EXPECT_EQ(cpu.model, expected);
    // A model that cannot be read is looked for, and reported, on every call.
    EXPECT_EQ(log.count("Error retrieving model!"), expected.empty() ? 1u : 0u);
    OS::GetCPUInformation(cpu);
    EXPECT_EQ(log.count("Error retrieving model!"), expected.empty() ? 2u : 0u);
}

TEST(OSFacts, MemoryAgreesWithProcMeminfo) {
    // Has awk print the second column of the line that starts with the given name and a colon, a
    // figure in kilobytes.
    const auto field = [](const char* name) {
        return toNumber(
            runProgram({"awk", std::string("$1 == \"") + name + ":\" { print $2 }", "/proc/meminfo"}));
    };
    testsupport::SystemLogCapture log;
    OS::MemInfoEx bytes;
    bytes.memoryLoad = 77; // not measured here: stays as set
    OS::GetMemoryInfo(bytes);
    OS::MemInfo kb;
    OS::GetMemoryInfo(kb);

    const uint64_t total = field("MemTotal"), swapTotal = field("SwapTotal");
    EXPECT_EQ(bytes.memoryLoad, 77u);
    EXPECT_EQ(bytes.totalPhysical, total * 1024);
    EXPECT_EQ(bytes.totalSwap, swapTotal * 1024);
    EXPECT_EQ(bytes.totalVirtual, bytes.totalPhysical + bytes.totalSwap);
    EXPECT_EQ(bytes.availableVirtual, bytes.availablePhysical + bytes.availableSwap);
    EXPECT_GT(bytes.availablePhysical, 0u);
    EXPECT_LE(bytes.availablePhysical, bytes.totalPhysical);
    EXPECT_LE(bytes.availableSwap, bytes.totalSwap);
    // Available memory moves while the tests run; it stays near what /proc/meminfo said a moment later.
    const uint64_t available = field("MemAvailable") * 1024;
    const uint64_t slack = 512ull << 20;
    // The smaller figure is taken from the larger because these are unsigned: subtracting the
    // other way round would wrap to a huge number.
    EXPECT_LT(std::max(bytes.availablePhysical, available) - std::min(bytes.availablePhysical, available),
              slack);

    EXPECT_TRUE(kb.valid);
    EXPECT_EQ(kb.memoryLoad, 0u);
    // MemInfo holds kilobytes in 32 bits, which reaches just under 4 TiB; the casts cut the
    // expected figures to the same width.
    EXPECT_EQ(kb.totalPhysical, static_cast<uint32_t>(total));
    EXPECT_EQ(kb.totalSwap, static_cast<uint32_t>(swapTotal));
    EXPECT_EQ(kb.totalVirtual, static_cast<uint32_t>(total + swapTotal));
    EXPECT_TRUE(log.entries().empty());
}

TEST(OSFacts, DiskSpaceOfTheWorkingDirectoryAgreesWithDf) {
    testsupport::ScopedTempDir dir;
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the assertions on the results. A failing ASSERT leaves the function at once and would
    // otherwise strand later tests in a removed directory.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const auto df = [&] {
        std::istringstream out(runProgram({"df", "-B1", "--output=size,used,avail", dir.path()}));
        std::string header;
        // The first line holds the column titles; the sizes follow on the second, in bytes because
        // of -B1.
        std::getline(out, header);
        uint64_t size = 0, used = 0, avail = 0;
        out >> size >> used >> avail;
        return std::array<uint64_t, 3>{size, used, avail};
    };
    const auto before = df();
    uint64_t free = 0, total = 0, available = 0;
    QXString<char> error = "untouched";
    // An empty path stands for the working directory, which is why the test moves into the
    // temporary one first.
    const bool ok = OS::GetDiskInfo("", free, total, available, error);
    const auto after = df();
    ASSERT_EQ(chdir(saved), 0);

    ASSERT_TRUE(ok);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(total, before[0]);
    // Other processes write to the same disk meanwhile: the figures lie between df's two readings, give or
    // take a little.
    const uint64_t slack = 64ull << 20;
    // The slack is added to the value instead of taken from the lower bound, so the unsigned
    // arithmetic cannot drop below zero on a nearly empty disk.
    const auto between = [&](uint64_t value, uint64_t a, uint64_t b) {
        return value + slack >= std::min(a, b) && value <= std::max(a, b) + slack;
    };
    EXPECT_TRUE(between(available, before[2], after[2])) << available;
    EXPECT_TRUE(between(total - free, before[1], after[1])) << total - free; // df's "used" is size - free
    // Free space may include blocks reserved for the superuser, which the available figure leaves
    // out.
    EXPECT_LE(available, free);
}

// ---- Display facts ----

class FakeDisplay : public ResolutionDataSource {
public:
    void getResolutionData(OS::MMInfo::Resolution& minRes, OS::MMInfo::Resolution& maxRes,
                           OS::MMInfo::Resolution& curRes, bool& has1024x768, bool& has1280x720) override {
        // The source is handed prepared values: the minimum starts at the largest number and the
        // maximum at 0, so that a real display can narrow or widen them. has1024x768 is left alone
        // here, so its false has to reach the caller.
        EXPECT_EQ(minRes.width, 0xFFFF);
        EXPECT_EQ(maxRes.height, 0);
        EXPECT_FALSE(has1024x768);
        minRes = {800, 600};
        maxRes = {2560, 1440};
        curRes = {1920, 1080};
        has1280x720 = true;
        ++calls;
    }
    int calls = 0;
};

TEST(OSFacts, DisplayFactsAreNoneUntilTheGraphicsSystemAnswersThenKept) {
    // Needs a process in which no display facts have been gathered yet. Once a source has
    // answered, the facts are kept, and the empty answers expected in this first half would no
    // longer appear.
    OS::MMInfo info;
    // Set to true beforehand to show that the call overwrites old contents even when it has
    // nothing to report.
    info.has1024x768 = true;
    ASSERT_TRUE(OS::GetMultimediaInfo(info));
    EXPECT_EQ(info.minRes.width, 0xFFFF);
    EXPECT_EQ(info.minRes.height, 0xFFFF);
    EXPECT_EQ(info.maxRes.width, 0);
    EXPECT_EQ(info.curRes.width, 0);
    EXPECT_FALSE(info.has1024x768);
    EXPECT_FALSE(info.has1280x720);
    EXPECT_EQ(info.openGLNumber, 0);
    EXPECT_TRUE(info.openGLText.empty());
    EXPECT_FALSE(info.openGLSupported);

    FakeDisplay display;
    ResolutionDataSource::install(&display);
    // The second call has to be served from the kept facts, which the call counter confirms.
    ASSERT_TRUE(OS::GetMultimediaInfo(info));
    ASSERT_TRUE(OS::GetMultimediaInfo(info));
    ResolutionDataSource::install(nullptr);
    EXPECT_EQ(display.calls, 1); // gathered once
    EXPECT_EQ(info.minRes.width, 800);
    EXPECT_EQ(info.maxRes.height, 1440);
    EXPECT_EQ(info.curRes.width, 1920);
    EXPECT_TRUE(info.has1280x720);
    EXPECT_FALSE(info.has1024x768);

    OS::MMInfo later;
    OS::GetMultimediaInfo(later);
    EXPECT_EQ(later.curRes.height, 1080); // kept after the source is gone
}

// ---- Atomic counters ----

TEST(OSAtomic, CountersReturnTheDocumentedValuesAndLoseNoUpdate) {
    int value = 5;
    // The forms taking a reference return the new value, while the form taking a pointer and an
    // amount returns the old one: adding 10 to 5 answers 5 and leaves 15.
    EXPECT_EQ(OS::AtomicAdd(value), 6);
    EXPECT_EQ(OS::AtomicDec(value), 5);
    EXPECT_EQ(OS::AtomicAdd(&value, 10), 5);
    EXPECT_EQ(value, 15);
    EXPECT_EQ(OS::AtomicAdd(&value, -20), 15);
    EXPECT_EQ(value, -5);

    int counter = 0;
    std::vector<std::thread> threads;
    // Four threads change one int at the same time. With ordinary additions, two threads could
    // read the same value and one update would vanish, leaving a sum other than 80000.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&counter, t] {
            for (int i = 0; i < 20000; ++i) {
                if (t % 2 == 0)
                    OS::AtomicAdd(counter);
                else
                    OS::AtomicAdd(&counter, 3);
                OS::AtomicDec(counter);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 2 * 20000 * 2); // the odd threads net 2 per round, the even ones 0
}

// ---- Directories ----

class OSDirectories : public testing::Test {
protected:
    void SetUp() override {
        // An empty override drops both the override and the folder already determined, so each
        // test derives its folders afresh from the environment the members below have set.
        OS_SetSystemAppCacheDir("");
        OS_SetSystemAppDataDir("");
        OS_SetSystemAppConfigDir("");
        OS_SetSystemAppLogDir("");
    }
    // Done after each test too, so that folders derived from this environment are not left for
    // later tests.
    void TearDown() override { SetUp(); }
    testsupport::ScopedEnv m_cache{"XDG_CACHE_HOME", "/tmp/orr cache"};
    testsupport::ScopedEnv m_data{"XDG_DATA_HOME", "/tmp/orr data"};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", "/tmp/orr config"};
    // A relative path is not used, so the log folder falls back to .local/state below HOME.
    testsupport::ScopedEnv m_state{"XDG_STATE_HOME", "relative/is/ignored"};
    testsupport::ScopedEnv m_home{"HOME", "/home/learner"};
    testsupport::SystemLogCapture m_log;
};

// Each folder with its getter and setter.
struct DirectoryKind {
    const char* name;
    // The getter fills its argument and returns a reference to it, so a call can be compared
    // directly.
    QXString<char>& (*get)(QXString<char>&);
    void (*set)(const QXString<char>&);
    const char* expected;
};
const DirectoryKind kDirectoryKinds[] = {
    {"CacheDir", OS_GetSystemAppCacheDir, OS_SetSystemAppCacheDir, "/tmp/orr cache/orrindal"},
    {"DataDir", OS_GetSystemAppDataDir, OS_SetSystemAppDataDir, "/tmp/orr data/orrindal"},
    {"ConfigDir", OS_GetSystemAppConfigDir, OS_SetSystemAppConfigDir, "/tmp/orr config/orrindal"},
    {"LogDir", OS_GetSystemAppLogDir, OS_SetSystemAppLogDir, "/home/learner/.local/state/orrindal"},
};

TEST_F(OSDirectories, EachFolderDefaultsToItsXdgFolderOnce) {
    for (const DirectoryKind& kind : kDirectoryKinds) {
        SCOPED_TRACE(kind.name);
        QXString<char> dir;
        EXPECT_EQ(kind.get(dir), kind.expected);
        // The first determination of each folder logs one line; the total of four at the end shows
        // that asking again neither recomputes nor logs.
        EXPECT_EQ(m_log.count(std::string("Orrindal ") + kind.name + "=" + kind.expected), 1u);
    }
    // Determined once: the environment is not read again.
    testsupport::ScopedEnv other("XDG_CACHE_HOME", "/elsewhere");
    // The log folder comes from HOME, so this changes its source, as the variable above does for
    // the cache folder.
    testsupport::ScopedEnv home("HOME", "/elsewhere");
    for (const DirectoryKind& kind : kDirectoryKinds) {
        QXString<char> dir;
        EXPECT_EQ(kind.get(dir), kind.expected) << kind.name;
    }
    EXPECT_EQ(m_log.entries().size(), 4u);
}

TEST_F(OSDirectories, OverridesReplaceOnlyTheirOwnFolder) {
    for (const DirectoryKind& kind : kDirectoryKinds) {
        SCOPED_TRACE(kind.name);
        kind.set("/srv/one");
        for (const DirectoryKind& other : kDirectoryKinds) {
            QXString<char> dir;
            // Rows are told apart by address: only the row being overridden may show the new path,
            // the other three keep their defaults.
            EXPECT_EQ(other.get(dir), &other == &kind ? "/srv/one" : other.expected) << other.name;
        }
        // Emptied, the folder is its default again.
        kind.set("");
        QXString<char> dir;
        EXPECT_EQ(kind.get(dir), kind.expected);
    }
}

TEST_F(OSDirectories, ResourcesLieBesideTheExecutableAndTheWorkingDirectoryIsPwd) {
    QXString<char> resources;
    // The process id is written out because "self" would name the readlink process and not this
    // test.
    const std::string exe = trimmed(runProgram({"readlink", "/proc/" + std::to_string(getpid()) + "/exe"}));
    EXPECT_EQ(OS_GetAppResourceDir(resources), exe.substr(0, exe.rfind('/')));

    testsupport::ScopedTempDir dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    QXString<char> cwd;
    const bool ok = OS_GetCurrentWorkingDir(cwd);
    // Must run before the directory is changed back, since the child inherits it. -P gives the
    // path without symbolic links, as getcwd does.
    const std::string pwd = trimmed(runProgram({"pwd", "-P"}));
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cwd, pwd);
}

// ---- Services of the application shell ----

class FakeShell : public AppShellServices {
public:
    const char* launchedDir() const override { return dir; }
    const char* exeName() const override { return exe; }
    void exitApp() override { ++exits; }
    bool setClipboardText(const QXString<char>& text) override {
        clipboard = text;
        return true;
    }
    bool getClipboardText(QXString<char>& out) override {
        // An empty clipboard answers false and leaves the output as it was.
        if (clipboard.empty())
            return false;
        out = clipboard;
        return true;
    }
    void setMouseLocation(int x, int y) override { pointer = {x, y}; }

    // Public and changeable, so that a test can make the shell answer with a null pointer.
    const char* dir = "/opt/orrindal/bin";
    const char* exe = "orrindal";
    int exits = 0;
    QXString<char> clipboard;
    std::pair<int, int> pointer{-1, -1};
};

TEST(OSShell, WithoutAShellTheWindowServicesAnswerNone) {
    // Fails early if another test left its shell installed, as all expectations below assume there
    // is none.
    ASSERT_EQ(AppShellServices::installed(), nullptr);
    QXString<char> dir = "x", exe = "y";
    OS_GetLaunchedDir(dir, exe);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(exe, "");
    EXPECT_FALSE(OS_SetClipboardText("text"));
    // The clipboard call must not touch its output on failure, whereas OS_GetLaunchedDir above
    // empties both of its strings.
    QXString<char> out = "unchanged";
    EXPECT_FALSE(OS_GetClipboardText(out));
    EXPECT_EQ(out, "unchanged");
    OS_SetMouseLocation(1, 2); // nothing to move
}

TEST(OSShell, ServicesGoToTheInstalledShell) {
    FakeShell shell;
    // Only a pointer to this local object is installed, so it has to be taken out again before the
    // function ends.
    AppShellServices::install(&shell);
    QXString<char> dir, exe, out;
    OS_GetLaunchedDir(dir, exe);
    EXPECT_EQ(dir, "/opt/orrindal/bin");
    EXPECT_EQ(exe, "orrindal");
    EXPECT_FALSE(OS_GetClipboardText(out));
    // The two escaped bytes are one UTF-8 letter, which has to come through both directions
    // unchanged.
    EXPECT_TRUE(OS_SetClipboardText("copied \xc3\xa4"));
    EXPECT_TRUE(OS_GetClipboardText(out));
    EXPECT_EQ(out, "copied \xc3\xa4");
    OS_SetMouseLocation(30, 40);
    EXPECT_EQ(shell.pointer, std::make_pair(30, 40));
    // With a shell installed the request goes to the shell and the call returns; without one it
    // ends the process, as the death test below shows.
    OS_ExitApp();
    EXPECT_EQ(shell.exits, 1);
    shell.dir = nullptr; // a shell that has recorded nothing yet
    EXPECT_STREQ(GetLaunchedDir(), "");
    AppShellServices::install(nullptr);
}

TEST(OSShellDeathTest, WithoutAShellExitAppEndsTheProcessNormally) {
    // The statement runs in a child process. Text written by an atexit handler proves that the
    // process went through exit(), since _exit() or abort() would skip the handlers even if the
    // status were right.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handlers ran", stderr); });
            OS_ExitApp();
        },
        testing::ExitedWithCode(0), "exit handlers ran");
}

// ---- Clock, call stack, debug output ----

TEST(OSServices, CurrentTimeStartsAtZeroAndFollowsTheMonotonicClock) {
    // The clock counts from the first call in the process, so this holds only if nothing has asked
    // for the time before.
    EXPECT_EQ(OS_GetCurrentTime(), 0);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t elapsed = OS_GetCurrentTime();
    const auto reference =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_GE(elapsed, 300);
    // The reference starts slightly after the clock under test, so elapsed may be a little ahead
    // of it; 2 ms cover that gap and the rounding to whole milliseconds.
    EXPECT_LE(elapsed, reference + 2);
}

TEST(OSServices, CallStackNamesTheCallers) {
    StringStream out;
    out << "before\n";
    recognisableCallerOfDumpCallstack(out);
    const std::string text = out.str();
    // rfind with position 0 tests for a prefix: the dump has to be appended after the text already
    // in the stream.
    EXPECT_EQ(text.rfind("before\n", 0), 0u);
    EXPECT_NE(text.find("recognisableCallerOfDumpCallstack"), std::string::npos) << text;
    // One newline belongs to "before", so the dump itself has to add at least three lines.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_EQ(text.back(), '\n');
}

TEST(OSServices, DebugOutputIsOneSystemLogEntryNeverAFormat) {
    testsupport::SystemLogCapture log;
    // Used as a format, %s and %n would fetch arguments that were never passed; the entry has to
    // hold the characters as they are. The null pointer after it must add no entry, since exactly
    // one is expected.
    OS_OutputDebugString("100% %s %n done");
    OS_OutputDebugString(nullptr);
    EXPECT_EQ(log.entries(), std::vector<std::string>{"100% %s %n done"});
}

// ---- Opening URLs ----

// Puts a stand-in xdg-open first on PATH; it writes its arguments, each followed by a zero byte, to a file
// and exits with the status in STUB_STATUS.
class OSGotoURL : public testing::Test {
protected:
    OSGotoURL()
        : m_path("PATH", m_dir.path() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")),
          m_out("STUB_OUT", m_dir / "argv") {}

    void SetUp() override {
        std::ofstream stub(m_dir / "xdg-open");
        // The arguments are written before the optional sleep, so received() can read them while
        // the handler is still running. exec replaces the shell with sleep, and its output goes to
        // /dev/null so that it holds no inherited output open. Without STUB_STATUS the exit status
        // is 0.
        stub << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$STUB_OUT\"\n"
                "if [ -n \"$STUB_SLEEP\" ]; then exec sleep \"$STUB_SLEEP\" >/dev/null 2>&1; fi\n"
                "exit \"${STUB_STATUS:-0}\"\n";
        // Closing writes out the buffered text, so the script is complete before it is made
        // executable and run.
        stub.close();
        ASSERT_EQ(chmod((m_dir / "xdg-open").c_str(), 0755), 0);
    }

    // The arguments the stub received; empty when it did not run.
    std::vector<std::string> received() {
        // Zero bytes separate the arguments, so spaces and newlines inside one survive. If the
        // file does not exist, the first getline fails and the list is empty.
        std::ifstream in(m_dir / "argv", std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0'))
            args.push_back(arg);
        return args;
    }

    testsupport::ScopedTempDir m_dir;
    testsupport::ScopedEnv m_path;
    testsupport::ScopedEnv m_out;
};

TEST_F(OSGotoURL, PassesTheUrlAsOneArgumentWhateverShellCharactersItHolds) {
    // Each would create the file "pwned" if a shell ever read the URL.
    const std::string pwned = m_dir / "pwned";
    // $IFS takes the place of a space, because a URL with a real space is refused before any
    // handler runs.
    const std::string urls[] = {
        "https://example.org/",
        "https://example.org/?a=1;touch$IFS'" + pwned + "';b=2",
        "https://example.org/?q=$(touch$IFS" + pwned + ")&x=1&&touch$IFS" + pwned + "#top",
        "orrindal://doSSO?token=a'b*c!d~e,f(g)h+i=j@k:l[m]",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        // Removes the previous round's record, so that an old result cannot pass for a new one.
        std::remove((m_dir / "argv").c_str());
        EXPECT_TRUE(OS_GotoURL(url));
        EXPECT_EQ(received(), std::vector<std::string>{url});
    }
    EXPECT_FALSE(std::ifstream(pwned).good());
}

TEST_F(OSGotoURL, TextThatIsNoUrlNeverReachesTheHandler) {
    // Refused are texts without a scheme, texts a handler would read as options, and URLs holding
    // a space, a bar, a backtick or a double quote. The empty record shows that the handler was
    // not started at all.
    for (const char* text : {"", "--help", "-v", "example.org", "/etc/passwd", "http://a b", "http://x|id",
                             "http://x`id`", "http://x\"y\""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(OS_GotoURL(text));
        EXPECT_TRUE(received().empty());
    }
}

TEST_F(OSGotoURL, AHandlerThatFailsOrIsMissingGivesFalse) {
    {
        testsupport::ScopedEnv status("STUB_STATUS", "4");
        EXPECT_FALSE(OS_GotoURL("https://example.org/"));
        EXPECT_EQ(received(), std::vector<std::string>{"https://example.org/"});
    }
    testsupport::ScopedTempDir empty;
    testsupport::ScopedEnv path("PATH", empty.path());
    EXPECT_FALSE(OS_GotoURL("https://example.org/"));
}

TEST_F(OSGotoURL, AHandlerStillRunningAfterTheWaitCountsAsAccepted) {
    testsupport::ScopedEnv sleep("STUB_SLEEP", "4");
    // Counted before the call, as the number the process has to return to once the handler has
    // ended.
    const int threads = testsupport::threadCount();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(OS_GotoURL("https://example.org/slow"));
    // The handler sleeps for 4 seconds, so returning sooner shows that the call waits for a
    // limited time and does not sit out the handler.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(received(), std::vector<std::string>{"https://example.org/slow"});
    // A thread of its own reaps the handler when it ends; wait for it, so that the tests after this one
    // (which count the process's threads) start from a quiet process.
    EXPECT_TRUE(testsupport::waitForThreadsBackTo(threads)) << testsupport::threadNames();
}

} // namespace ostest
