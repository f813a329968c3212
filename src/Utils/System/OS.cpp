/*
 * Answers questions about the system, the machine and the user's folders, and passes requests such
 * as exit, clipboard and message boxes to the installed shell, with a fallback when there is none.
 * Identification runs once, in GetInfo, and the other queries reach its static results through it.
 * The name and code conversions work from the constant tables near the top. Processor and display
 * facts are kept in static records under one mutex, and processor facts still empty or zero are
 * asked for again at the next call. Start-up problems and write failures gather in locked strings,
 * one line each.
 */
#include "Utils/System/OS.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "Platform/AppDirectories.h"
#include "Platform/CallStack.h"
#include "Platform/MonotonicClock.h"
#include "Platform/SystemInfo.h"
#include "Platform/SystemLog.h"
#include "Platform/UrlOpener.h"
#include "Utils/Files/IDir.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/AppShellServices.h"
#include "Utils/System/ResolutionDataSource.h"
#include "Utils/Text/StringStream.h"
#include "Utils/Values/IVariant.h"

// These four are filled together by the one-time block in GetInfo. Read them only after a call
// that goes through it, as GetPatchLevel and GetServicePackInfo do; before that they hold no
// answer.
OS::ePlatform OS::sm_ePlatform = OS::kPlatformUnknown;
OS::eSystem OS::sm_eSystem = OS::kSystemUnknown;
QXString<char> OS::sm_patchLevel;
OS::ServicePackInfo OS::sm_spInfo;

namespace {

// The folder name of the application under the user's cache folder.
constexpr const char* kAppFolderName = "orrindal";

// One release. The code is the short form that is written and parsed, the name is for display, and
// the platform lets MapInfo reject a release that belongs to another system.
struct SystemEntry {
    OS::eSystem value;
    OS::ePlatform platform;
    const char* code;
    const char* name;
};

// Every release with its platform, code and display name. Searches run front to back, so the shared code
// "98" maps to Windows 98 (4), not 98 SE (5).
constexpr SystemEntry kSystems[] = {
    {OS::kWinNT351, OS::kPlatformWindows, "N351", "Windows NT 3.51"},
    {OS::kWin95, OS::kPlatformWindows, "95", "Windows 95"},
    {OS::kWinNT4, OS::kPlatformWindows, "NT4", "Windows NT 4.0"},
    {OS::kWin98, OS::kPlatformWindows, "98", "Windows 98"},
    {OS::kWin98SE, OS::kPlatformWindows, "98", "Windows 98 SE"},
    {OS::kWin2000, OS::kPlatformWindows, "2K", "Windows 2000"},
    {OS::kWinXP, OS::kPlatformWindows, "XP", "Windows XP"},
    {OS::kWinME, OS::kPlatformWindows, "Me", "Windows ME"},
    {OS::kMacOS8, OS::kPlatformMacOS, "OS8", "Macintosh OS 8"},
    {OS::kMacOS9, OS::kPlatformMacOS, "OS9", "Macintosh OS 9"},
    {OS::kOSX10_0, OS::kPlatformMacOSX, "OSX0", "Mac OS X 10.0"},
    {OS::kOSX10_1, OS::kPlatformMacOSX, "OSX1", "Mac OS X 10.1"},
    {OS::kOSX10_2, OS::kPlatformMacOSX, "OSX2", "Mac OS X 10.2"},
    {OS::kOSX10_3, OS::kPlatformMacOSX, "OSX3", "Mac OS X 10.3"},
    {OS::kOSX10_4, OS::kPlatformMacOSX, "OSX4", "Mac OS X 10.4"},
    {OS::kOSX10_5, OS::kPlatformMacOSX, "OSX5", "Mac OS X 10.5"},
    {OS::kWinServer2003, OS::kPlatformWindows, "2K3", "Windows Server 2003"},
    {OS::kWinVista, OS::kPlatformWindows, "Vista", "Windows Vista"},
    {OS::kOSX10_6, OS::kPlatformMacOSX, "OSX6", "Mac OS X 10.6"},
    {OS::kWin7, OS::kPlatformWindows, "Win7", "Windows 7"},
    {OS::kWinServer2008, OS::kPlatformWindows, "2K8", "Windows Server 2008"},
    {OS::kWinServer2008R2, OS::kPlatformWindows, "2K8R2", "Windows Server 2008 R2"},
    {OS::kOSX10_7, OS::kPlatformMacOSX, "OSX7", "Mac OS X 10.7"},
    {OS::kOSX10_8, OS::kPlatformMacOSX, "OSX8", "Mac OS X 10.8"},
    {OS::kIOS5, OS::kPlatformIOS, "IOS5", "iOS 5"},
    {OS::kIOS6, OS::kPlatformIOS, "IOS6", "iOS 6"},
    {OS::kOSX10_9, OS::kPlatformMacOSX, "OSX9", "Mac OS X 10.9"},
    {OS::kWin8, OS::kPlatformWindows, "Win8", "Windows 8"},
    {OS::kWinServer2012, OS::kPlatformWindows, "2K12", "Windows Server 2012"},
    {OS::kIOS7, OS::kPlatformIOS, "IOS7", "iOS 7"},
    {OS::kIOS8, OS::kPlatformIOS, "IOS8", "iOS 8"},
    {OS::kIOS9, OS::kPlatformIOS, "IOS9", "iOS 9"},
    {OS::kWin10, OS::kPlatformWindows, "Win10", "Windows 10"},
    {OS::kOSX10_10, OS::kPlatformMacOSX, "OSX10", "Mac OS X 10.10"},
    {OS::kOSX10_11, OS::kPlatformMacOSX, "OSX11", "Mac OS X 10.11"},
    {OS::kOSX10_12, OS::kPlatformMacOSX, "OSX12", "macOS 10.12"},
    {OS::kOSX10_13, OS::kPlatformMacOSX, "OSX13", "macOS 10.13"},
    {OS::kUnity5, OS::kPlatformUnity3d, "Unity5", "Unity3d"},
    {OS::kIOS10, OS::kPlatformIOS, "IOS10", "iOS 10"},
    {OS::kIOS11, OS::kPlatformIOS, "IOS11", "iOS 11"},
    {OS::kIOS12, OS::kPlatformIOS, "IOS12", "iOS 12"},
    {OS::kIOS13, OS::kPlatformIOS, "IOS13", "iOS 13"},
    {OS::kOSX10_14, OS::kPlatformMacOSX, "OSX14", "macOS 10.14"},
    {OS::kUnityNewer, OS::kPlatformUnity3d, "Unity+", "Unity3d"},
    {OS::kAndroidNewer, OS::kPlatformAndroid, "Android+", "Android"},
    {OS::kNaCl, OS::kPlatformChrome, "NaCl", "Chrome"},
    {OS::kIOSNewer, OS::kPlatformIOS, "IOS+", "iOS > 13"},
    {OS::kOSXNewer, OS::kPlatformMacOSX, "OSX+", "macOS > 10.14"},
    {OS::kWinNewer, OS::kPlatformWindows, "Win+", "Windows Newest"},
};

// Codes that name a platform (or a release) without being a row of the release table.
struct CodeEntry {
    const char* code;
    OS::ePlatform platform;
    // kSystemUnknown when the code names a platform alone; ParseSystemsStr then drops it.
    OS::eSystem system;
};
// Searched only after the release table has given no match. "UNK?" is what MapEnumToCode writes
// for a release without a row, so that text reads back as unknown.
constexpr CodeEntry kExtraCodes[] = {
    {"IOS", OS::kPlatformIOS, OS::kIOS5},
    {"WIN", OS::kPlatformWindows, OS::kSystemUnknown},
    {"MAC?", OS::kPlatformMacOS, OS::kSystemUnknown},
    {"LNX", OS::kPlatformLinux, OS::kSystemUnknown},
    {"UNK?", OS::kPlatformUnknown, OS::kSystemUnknown},
    {"Unity3d+", OS::kPlatformUnity3d, OS::kUnityNewer},
};

// Platform names by value, and the names MapStrToPlatform accepts (ARC and Unknown are not among them).
constexpr const char* kPlatformNames[] = {"Unknown", "Windows", "Linux",   "MacOS", "MacOSX",
                                          "IOS",     "Chrome",  "Android", "ARC",   "Unity3d"};
// Each value is also an index into kPlatformNames, so the names there must stay in the order of
// the enum values.
constexpr OS::ePlatform kParsedPlatforms[] = {OS::kPlatformWindows, OS::kPlatformMacOSX, OS::kPlatformIOS,
                                              OS::kPlatformLinux,   OS::kPlatformMacOS,  OS::kPlatformChrome,
                                              OS::kPlatformAndroid, OS::kPlatformUnity3d};

// Indexed by the eArch value in both directions: a new architecture's name has to go at the
// position of its value.
constexpr const char* kArchNames[] = {"", "x86", "x86_64", "ppc", "ppc64", "arm", "pnacl", "mips", "arm64"};

// Gives the first row for the release, or null when it has none, as for kSystemUnknown. The rows
// are constants, so the pointer stays good for the life of the process.
const SystemEntry* findSystem(OS::eSystem system) {
    for (const SystemEntry& entry : kSystems)
        if (entry.value == system)
            return &entry;
    return nullptr;
}

// Splits at commas and blanks; runs of separators give no empty pieces.
template <class Visit> void forEachCode(const QXString<char>& text, Visit visit) {
    // With "XP, Win7" the first stop is 2 and gives "XP"; the blank at 3 gives stop equal to
    // start, so nothing is visited; the last piece runs to the end, and start becomes 9, which
    // ends the loop.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(", \t", start);
        const size_t stop = end == QXString<char>::npos ? text.size() : end;
        if (stop > start)
            visit(QXString<char>(text.substr(start, stop - start)));
        start = stop + 1;
    }
}

// What a failed platform query prints to the standard error stream: what was tried and why it failed.
void printFailure(const char* tried, int error) {
    char buffer[256];
    // This form of strerror_r returns the text and may leave the buffer unused, so the returned
    // pointer is what must be printed. Error 0 means that the system call did not fail but the
    // value was not found in what was read.
    const char* reason = error != 0 ? strerror_r(error, buffer, sizeof buffer) : "value missing or malformed";
    std::fprintf(stderr, "%s: %s\n", tried, reason);
}

// Shared by GetCPUInformation and GetMultimediaInfo for their static records. Being a local
// static, it is constructed at the first call, whatever the initialisation order of other files.
std::mutex& factsMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

// ---- Identification ----

OS::eSystem OS::GetInfo(ePlatform& platform, eSystem& system) {
    // Linux has no release code of its own: the platform is known, the release is 0. The kernel's release
    // gives the version figures: "6.1.0-18-amd64" is major 6, minor 1, build 0; the patch level is the whole
    // text followed by the distribution's name in brackets when os-release names it.
    static const bool determined = [] {
        // The initialiser of a local static runs once, and threads that arrive meanwhile wait for
        // it, so nobody sees half-filled fields. Nothing called from here may come back to
        // GetInfo, since entering the same initialisation again is undefined.
        sm_ePlatform = kPlatformLinux;
        sm_eSystem = kSystemUnknown;
        const std::string release = Platform::kernelRelease();
        uint32_t major = 0, minor = 0, build = 0;
        Platform::parseReleaseNumbers(release, major, minor, build);
        sm_spInfo.majorVersion = static_cast<uint16_t>(major);
        sm_spInfo.minorVersion = static_cast<uint16_t>(minor);
        sm_spInfo.buildNumber = build;
        const std::string distribution = Platform::osReleaseName();
        // The joined string is a temporary: its c_str() is valid only to the end of this
        // statement, so the pointer must not be kept for later use.
        sm_patchLevel =
            distribution.empty() ? release.c_str() : (release + " (" + distribution + ")").c_str();
        return true;
    }();
    (void)determined;
    platform = sm_ePlatform;
    system = sm_eSystem;
    return system;
}

OS::ePlatform OS::GetPlatform() {
    // Left without a value because GetInfo sets both outputs on every call.
    ePlatform platform;
    eSystem system;
    GetInfo(platform, system);
    return platform;
}

OS::eSystem OS::GetSystem() {
    ePlatform platform;
    eSystem system;
    return GetInfo(platform, system);
}

// Decided when the program is compiled, so it tells what the build is for and not what the machine
// is: a 32-bit x86 build reports kArchX86 on a 64-bit processor too.
OS::eArch OS::GetArch() {
#if defined(__x86_64__)
    return kArchX86_64;
#elif defined(__i386__)
    return kArchX86;
#elif defined(__aarch64__)
    return kArchARM64;
#elif defined(__arm__)
    return kArchARM;
#elif defined(__powerpc64__)
    return kArchPPC64;
#elif defined(__powerpc__)
    return kArchPPC;
#elif defined(__mips__)
    return kArchMIPS;
#else
    return kArchUnknown;
#endif
}

// GetInfo records Linux with an unknown release, so this test and the iOS and Windows ones below
// answer false.
bool OS::IsMacOSX() {
    return GetPlatform() == kPlatformMacOSX;
}

bool OS::IsIOS() {
    return GetPlatform() == kPlatformIOS;
}

bool OS::IsOSXOrBetter(eSystem system) {
    // Releases are compared by their enum values. All platforms share that one numbering, so the
    // platform has to be checked first or a later Windows release could pass.
    return GetPlatform() == kPlatformMacOSX && GetSystem() >= system;
}

bool OS::IsWin9xPlatform() {
    const eSystem system = GetSystem();
    return system == kWin95 || system == kWin98 || system == kWin98SE || system == kWinME;
}

bool OS::IsWinNTPlatform() {
    // Whatever Windows is not in the 9x list counts as NT, including a release that is not known.
    return GetPlatform() == kPlatformWindows && !IsWin9xPlatform();
}

bool OS::IsServerOS() {
    const eSystem system = GetSystem();
    return system == kWinServer2008 || system == kWinServer2008R2 || system == kWinServer2012;
}

QXString<char>& OS::MapInfo(ePlatform platform, eSystem system, QXString<char>& out) {
    const char* fallback = "Unknown Platform!";
    switch (platform) {
    case kPlatformWindows:
        fallback = "Unknown Windows!";
        break;
    case kPlatformMacOS:
        fallback = "Macintosh OS Unknown";
        break;
    case kPlatformMacOSX:
        fallback = "macOS > 10.14";
        break;
    case kPlatformIOS:
        fallback = "iOS > 13";
        break;
    case kPlatformLinux:
    case kPlatformChrome:
    case kPlatformAndroid:
    case kPlatformARC:
    case kPlatformUnity3d:
        // These platforms are shown by platform name alone; the release passed in is not looked
        // at.
        out = kPlatformNames[platform];
        return out;
    default:
        out = fallback;
        return out;
    }
    // The row must belong to the platform asked about. kPlatformIOS with kWin7 finds the Windows 7
    // row, sees another platform and gives "iOS > 13" instead of a Windows name.
    const SystemEntry* entry = findSystem(system);
    out = entry != nullptr && entry->platform == platform ? entry->name : fallback;
    return out;
}

// Returns its own output argument so that calls can be nested, as GetPlatformForSystem does. The
// code does not always lead back to the same release: kWin98SE gives "98", which is read as
// kWin98.
QXString<char>& OS::MapEnumToCode(eSystem system, QXString<char>& out) {
    const SystemEntry* entry = findSystem(system);
    out = entry != nullptr ? entry->code : "UNK?";
    return out;
}

QXString<char>& OS::MapSystemToStr(eSystem system, QXString<char>& out) {
    return MapEnumToCode(system, out);
}

// Sets both outputs on a match and returns the release as well. An empty code resets both to
// unknown, while a code that matches nothing leaves them alone, so callers must give them a
// starting value.
OS::eSystem OS::MapCodeToEnum(const QXString<char>& code, ePlatform& platform, eSystem& system) {
    if (code.empty()) {
        platform = kPlatformUnknown;
        system = kSystemUnknown;
        return system;
    }
    for (const SystemEntry& entry : kSystems) {
        // "Unity+" is written for release 250 but never read back ("Unity3d+" is).
        if (entry.value != kUnityNewer && code == entry.code) {
            platform = entry.platform;
            system = entry.value;
            return system;
        }
    }
    for (const CodeEntry& entry : kExtraCodes) {
        if (code == entry.code) {
            platform = entry.platform;
            system = entry.system;
            return system;
        }
    }
    // No table knows the code: the caller's own starting value is returned.
    return system;
}

OS::eSystem OS::MapStrToSystem(const QXString<char>& code) {
    ePlatform platform = kPlatformUnknown;
    eSystem system = kSystemUnknown;
    return MapCodeToEnum(code, platform, system);
}

// Goes from release to code and from code back to platform. For kWin98SE the code "98" finds the
// kWin98 row, which is still Windows, so the shared code does no harm here.
OS::ePlatform OS::GetPlatformForSystem(eSystem system) {
    QXString<char> code;
    ePlatform platform = kPlatformUnknown;
    eSystem found = kSystemUnknown;
    MapCodeToEnum(MapEnumToCode(system, code), platform, found);
    return platform;
}

QXString<char>& OS::MapPlatformToStr(ePlatform platform, QXString<char>& out) {
    // The range check keeps a number outside the enum from reading past the table; it gives
    // "Unknown".
    out = platform < std::size(kPlatformNames) ? kPlatformNames[platform] : kPlatformNames[0];
    return out;
}

OS::ePlatform OS::MapStrToPlatform(const QXString<char>& name) {
    // Case is ignored, so "windows" gives kPlatformWindows.
    for (ePlatform platform : kParsedPlatforms)
        if (name.equalsNoCase(kPlatformNames[platform]))
            return platform;
    return kPlatformUnknown;
}

QXString<char>& OS::MapArchToStr(eArch arch, QXString<char>& out) {
    out = arch < std::size(kArchNames) ? kArchNames[arch] : "";
    return out;
}

OS::eArch OS::MapStrToArch(const QXString<char>& name) {
    // Starts past the empty first name, so that an empty text cannot match an entry and ends as
    // kArchUnknown.
    for (uint32_t arch = kArchX86; arch < std::size(kArchNames); ++arch)
        if (name.equalsNoCase(kArchNames[arch]))
            return static_cast<eArch>(arch);
    return kArchUnknown;
}

bool OS::ParseSystemsStr(const QXString<char>& text, ePlatform platform, std::set<eSystem>& systems) {
    // The result replaces what the set held, and repeated codes merge. "XP, WIN, OSX5" for
    // kPlatformWindows leaves only kWinXP: WIN names no release and OSX5 is on another platform.
    // With kPlatformUnknown there is no platform filter, and OSX5 stays as well.
    systems.clear();
    forEachCode(text, [&](const QXString<char>& code) {
        // Set afresh for each piece, because MapCodeToEnum does not touch them when the code is
        // not in its tables.
        ePlatform codePlatform = kPlatformUnknown;
        eSystem system = kSystemUnknown;
        MapCodeToEnum(code, codePlatform, system);
        if (system != kSystemUnknown && (platform == kPlatformUnknown || platform == codePlatform))
            systems.insert(system);
    });
    return !systems.empty();
}

bool OS::ParseArchsStr(const QXString<char>& text, std::set<eArch>& archs) {
    // Names that are not in the table are skipped without an error: "x86, foo, arm" gives two
    // entries and true. False means that not one name was recognised.
    archs.clear();
    forEachCode(text, [&](const QXString<char>& name) {
        if (const eArch arch = MapStrToArch(name); arch != kArchUnknown)
            archs.insert(arch);
    });
    return !archs.empty();
}

const OS::ServicePackInfo& OS::GetServicePackInfo() {
    // Called for its effect: it makes sure the one-time identification has filled sm_spInfo. The
    // result is ignored.
    GetSystem();
    return sm_spInfo;
}

const QXString<char>& OS::GetPatchLevel() {
    GetSystem();
    return sm_patchLevel;
}

// ---- Atomic counters ----

int OS::AtomicAdd(int& value) {
    // Returns the new value: a counter at 5 becomes 6 and 6 is returned. While threads share the
    // counter, all of them must go through these functions, since mixing in plain access to the
    // same int is a data race.
    return std::atomic_ref<int>(value).fetch_add(1, std::memory_order_seq_cst) + 1;
}

// Also returns the new value, so the caller that takes the counter from 1 to 0 is the one that
// gets 0.
int OS::AtomicDec(int& value) {
    return std::atomic_ref<int>(value).fetch_sub(1, std::memory_order_seq_cst) - 1;
}

// Unlike the one-argument form, this returns the value before the addition: adding 3 to 5 returns
// 5.
int OS::AtomicAdd(int* value, int amount) {
    return std::atomic_ref<int>(*value).fetch_add(amount, std::memory_order_seq_cst);
}

// ---- Facts ----

uint32_t OS::GetNumProcessors() {
    // 0 means not known yet. Several threads may ask the platform at the same time and store their
    // answers; relaxed order is enough because no other data depends on this number. A failure is
    // not stored, so the next call tries again.
    static std::atomic<uint32_t> cached{0};
    uint32_t count = cached.load(std::memory_order_relaxed);
    if (count != 0)
        return count;
    count = Platform::processorCount();
    if (count == 0) {
        OS_OutputDebugString("Error retrieving processor count!");
        return 0;
    }
    cached.store(count, std::memory_order_relaxed);
    return count;
}

void OS::GetMemoryInfo(MemInfoEx& info) {
    const Platform::MemoryFigures figures = Platform::readMemInfo();
    // A figure that could not be read becomes 0, so the sums below are still defined; without swap
    // figures the virtual totals equal the physical ones.
    info.totalPhysical = figures.hasTotal ? figures.total : 0;
    if (!figures.hasTotal) {
        printFailure("Trying to read MemTotal from /proc/meminfo", figures.error);
        OS_OutputDebugString("Error retrieving physical memory stats!");
    }
    info.availablePhysical = figures.hasAvailable ? figures.available : 0;
    info.totalSwap = figures.hasSwap ? figures.swapTotal : 0;
    info.availableSwap = figures.hasSwap ? figures.swapFree : 0;
    if (!figures.hasSwap) {
        printFailure("Trying to read SwapTotal and SwapFree from /proc/meminfo", figures.error);
        OS_OutputDebugString("Error retrieving virtual memory stats!");
    }
    // Virtual here is physical plus swap: 8 GiB of memory and 2 GiB of swap give 10 GiB.
    info.totalVirtual = info.totalPhysical + info.totalSwap;
    info.availableVirtual = info.availablePhysical + info.availableSwap;
}

void OS::GetMemoryInfo(MemInfo& info) {
    MemInfoEx bytes;
    GetMemoryInfo(bytes);
    // Whole KiB, rounded down: 8 GiB becomes 8,388,608, and 1,535 bytes become 1. A 32-bit count
    // of KiB reaches to just under 4 TiB.
    const auto kb = [](uint64_t n) { return static_cast<uint32_t>(n / 1024); };
    info.valid = true;
    info.memoryLoad = bytes.memoryLoad;
    info.totalPhysical = kb(bytes.totalPhysical);
    info.availablePhysical = kb(bytes.availablePhysical);
    info.totalSwap = kb(bytes.totalSwap);
    info.availableSwap = kb(bytes.availableSwap);
    info.totalVirtual = kb(bytes.totalVirtual);
    info.availableVirtual = kb(bytes.availableVirtual);
}

bool OS::GetDiskInfo(const QXString<char>& /*path*/, uint64_t& free, uint64_t& total, uint64_t& available,
                     QXString<char>& error) {
    Platform::DiskSpace space;
    int code = 0;
    // The figures are those of the file system that holds the working directory, whatever path was
    // passed. On failure only the error text is set, and the three figures keep the caller's
    // values.
    if (!Platform::diskSpace(".", space, code)) {
        char buffer[256];
        error = strerror_r(code, buffer, sizeof buffer);
        OS_OutputDebugString("Error retrieving disk space stats!");
        return false;
    }
    free = space.free;
    total = space.total;
    available = space.available;
    return true;
}

bool OS::GetCPUInformation(CPUInfo& info) {
    static CPUInfo s_record;
    // Held to the end, since the shared record is filled field by field and then copied out.
    // GetNumProcessors does not take this mutex, so calling it below cannot deadlock.
    std::lock_guard<std::mutex> hold(factsMutex());
    if (s_record.machineClass.empty())
        s_record.machineClass = Platform::machineName().substr(0, 512);
    if (s_record.vendor.empty())
        s_record.vendor = Platform::processorVendor().substr(0, 512);
    if (s_record.frequencyMHz == 0)
        s_record.frequencyMHz = Platform::processorMHz();
    if (s_record.processorCount == 0) {
        s_record.processorCount = GetNumProcessors();
        // One bit for each processor: 8 give (1 << 8) - 1 = 255. From 32 on the mask is all ones,
        // because shifting a 32-bit value by 32 is undefined.
        s_record.activeProcessorMask =
            s_record.processorCount >= 32 ? 0xFFFFFFFFu : (1u << s_record.processorCount) - 1;
    }
    if (s_record.pageSize == 0) {
        s_record.pageSize = Platform::pageSize();
        if (s_record.pageSize == 0)
            OS_OutputDebugString("Error retrieving page size!");
    }
    if (s_record.model.empty()) {
        s_record.model = Platform::computerModel();
        if (s_record.model.empty())
            OS_OutputDebugString("Error retrieving model!");
    }
    info = s_record;
    return true;
}

// Asks no graphics library: the result is a default OpenGLInfo.
OpenGLInfo GetOpenGLInfo() {
    return OpenGLInfo();
}

bool OS::GetMultimediaInfo(MMInfo& info) {
    struct Display {
        bool known = false;
        MMInfo::Resolution minRes, maxRes, curRes;
        bool has1024x768 = false, has1280x720 = false;
    };
    static Display s_display;
    static bool s_glKnown = false;
    static OpenGLInfo s_gl;
    // Covers both records, from the check whether they are known to the copying into info.
    std::lock_guard<std::mutex> hold(factsMutex());
    if (!s_display.known) {
        // Kept for the rest of the process only once the graphics system answers: facts asked for before
        // it exists would otherwise say "no display" for good.
        const bool fromSource = ResolutionDataSource::installed() != nullptr;
        GetResolutionData(s_display.minRes, s_display.maxRes, s_display.curRes, s_display.has1024x768,
                          s_display.has1280x720);
        // The source was checked before the query. If one is installed between the two steps, the
        // record merely stays unknown and is asked for again, so an answer given without a source
        // is not kept for good.
        s_display.known = fromSource;
    }
    if (!s_glKnown) {
        s_gl = GetOpenGLInfo();
        s_glKnown = true;
    }
    info.openGLNumber = IVariant(s_gl.text).toInt32();
    info.openGLSupported = s_gl.supported;
    info.openGLAccelerated = s_gl.accelerated;
    info.openGLMajor = s_gl.major;
    info.openGLMinor = s_gl.minor;
    info.openGLRelease = s_gl.release;
    info.openGLText = s_gl.text;
    info.maxRes = s_display.maxRes;
    info.minRes = s_display.minRes;
    info.curRes = s_display.curRes;
    info.has1024x768 = s_display.has1024x768;
    info.has1280x720 = s_display.has1280x720;
    return true;
}

// ---- Directories and services ----

namespace {

// Guards the four folder strings below. An empty string means that no folder has been set or
// worked out yet.
std::mutex g_dirMutex;
QXString<char> s_SystemAppDataDir;
QXString<char> s_SystemAppCacheDir;
QXString<char> s_SystemAppConfigDir;
QXString<char> s_SystemAppLogDir;

// The stored directory, or (when none is stored) the default `make` gives, kept from then on.
QXString<char>& storedDir(QXString<char>& stored, std::string (*make)(const std::string&), const char* name,
                          QXString<char>& out) {
    // Held while the default is made and copied out, so two first callers cannot both create it,
    // and a setter cannot change the string during the copy.
    std::lock_guard<std::mutex> hold(g_dirMutex);
    if (stored.empty()) {
        stored = make(kAppFolderName);
        OS_OutputDebugString((std::string("Orrindal ") + name + "=" + std::string(stored)).c_str());
    }
    out = stored;
    return out;
}

void setStoredDir(QXString<char>& stored, const QXString<char>& dir) {
    std::lock_guard<std::mutex> hold(g_dirMutex);
    // Storing an empty folder brings the default back at the next request.
    stored = dir;
}

} // namespace

QXString<char>& OS_GetSystemAppCacheDir(QXString<char>& out) {
    return storedDir(s_SystemAppCacheDir, Platform::userCacheDirectory, "CacheDir", out);
}

QXString<char>& OS_GetSystemAppDataDir(QXString<char>& out) {
    return storedDir(s_SystemAppDataDir, Platform::userDataDirectory, "DataDir", out);
}

QXString<char>& OS_GetSystemAppConfigDir(QXString<char>& out) {
    return storedDir(s_SystemAppConfigDir, Platform::userConfigDirectory, "ConfigDir", out);
}

QXString<char>& OS_GetSystemAppLogDir(QXString<char>& out) {
    return storedDir(s_SystemAppLogDir, Platform::userStateDirectory, "LogDir", out);
}

void OS_SetSystemAppCacheDir(const QXString<char>& dir) {
    setStoredDir(s_SystemAppCacheDir, dir);
}

void OS_SetSystemAppDataDir(const QXString<char>& dir) {
    setStoredDir(s_SystemAppDataDir, dir);
}

void OS_SetSystemAppConfigDir(const QXString<char>& dir) {
    setStoredDir(s_SystemAppConfigDir, dir);
}

void OS_SetSystemAppLogDir(const QXString<char>& dir) {
    setStoredDir(s_SystemAppLogDir, dir);
}

namespace {
// Counts as usable until OS_SetLogFolderUsable says otherwise.
std::atomic<bool> g_logFolderUsable{true};
} // namespace

bool OS_LogFolderUsable() {
    return g_logFolderUsable.load();
}

void OS_SetLogFolderUsable(bool usable) {
    g_logFolderUsable.store(usable);
}

QXString<char>& OS_GetAppResourceDir(QXString<char>& out) {
    const std::string exe = Platform::executablePath();
    const size_t slash = exe.rfind('/');
    // "/opt/app/tool" gives "/opt/app". For "/tool" the slash is at 0 and one character is kept,
    // so the result is "/" and not empty. A path without a slash gives an empty folder.
    out = slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
    return out;
}

void OS_GetLaunchedDir(QXString<char>& dir, QXString<char>& exe) {
    dir = GetLaunchedDir();
    exe = GetExeName();
}

bool OS_GetCurrentWorkingDir(QXString<char>& out) {
    return IDir::pwd(out);
}

int64_t OS_GetCurrentTime() {
    // The first caller records the start (once, however many threads arrive together) and gets 0.
    bool first = false;
    // Only the thread that runs this initialiser sets its own first flag. Threads that waited for
    // it find theirs still false and go on to the subtraction.
    static const int64_t start = [&first] {
        first = true;
        return Platform::monotonicMilliseconds();
    }();
    if (first)
        return 0;
    // Milliseconds since the first call: a start of 5,000 and a reading of 7,250 give 2,250. The
    // monotonic clock keeps this from jumping when the system time is set.
    return Platform::monotonicMilliseconds() - start;
}

bool OS_GotoURL(const QXString<char>& url) {
    return Platform::openUrl(url);
}

bool OS_SetClipboardText(const QXString<char>& text) {
    AppShellServices* shell = AppShellServices::installed();
    return shell != nullptr && shell->setClipboardText(text);
}

bool OS_GetClipboardText(QXString<char>& out) {
    AppShellServices* shell = AppShellServices::installed();
    // Without a shell the answer is false and out is left as it was.
    return shell != nullptr && shell->getClipboardText(out);
}

void OS_DumpCallstack(StringStream& stream) {
    for (const std::string& frame : Platform::callStackSymbols())
        stream << frame << StringStream::endl;
}

void OS_OutputDebugString(const char* text) {
    Platform::writeSystemLog(text);
}

void OS_SetMouseLocation(int x, int y) {
    if (AppShellServices* shell = AppShellServices::installed())
        shell->setMouseLocation(x, y);
}

namespace {
// A count and not a flag, so that comparing two readings shows whether another exit was requested
// in between.
std::atomic<unsigned> g_exitRequests{0};
} // namespace

static std::mutex g_writeFailuresLock;
static std::string g_writeFailures;

void OS_NoteWriteFailure(const QXString<char>& text) {
    std::lock_guard<std::mutex> hold(g_writeFailuresLock);
    // Each stored line begins with a line break, and that makes whole-line matching possible.
    // After "disk full", the text "disk" is still new, because neither "disk" between two breaks
    // nor "disk" after the last break is found. The size test must come before the subtraction,
    // which would wrap round on a shorter string.
    const std::string line = "\n" + std::string(text);
    if (g_writeFailures.find(line + "\n") != std::string::npos ||
        (g_writeFailures.size() >= line.size() &&
         g_writeFailures.compare(g_writeFailures.size() - line.size(), line.size(), line) == 0))
        return;
    g_writeFailures += line;
    std::fprintf(stderr, "orrindal: %s\n", text.c_str());
    std::fflush(stderr);
}

QXString<char> OS_WriteFailureLines() {
    std::lock_guard<std::mutex> hold(g_writeFailuresLock);
    // The result is built before the lock is released, so a failure noted at the same moment
    // cannot change the text while it is read.
    return g_writeFailures.c_str();
}

unsigned OS_ExitRequestCount() {
    return g_exitRequests.load();
}

void OS_ExitApp() {
    // Counted before the shell is told, so code that runs during exitApp already sees the request.
    // Without a shell std::exit does not return.
    g_exitRequests.fetch_add(1);
    if (AppShellServices* shell = AppShellServices::installed())
        shell->exitApp();
    else
        std::exit(EXIT_SUCCESS);
}

void OS_RestartApp() {
    // The relaunch has to be marked first, because OS_ExitApp may end the process. With no shell
    // there is nothing to mark, and the program just ends.
    if (AppShellServices* shell = AppShellServices::installed())
        shell->requestRelaunch();
    OS_ExitApp();
}

// The answer used where no dialog can be shown, here and in AppShellServices::messageBox: types 3
// and 4 are answered yes, any other type OK.
int OS_MessageBoxFirstButton(int type) {
    return type == 3 || type == 4 ? kMessageBoxYes : kMessageBoxOk;
}

namespace {
std::mutex g_problemsLock;
std::string g_problems;
} // namespace

void OS_AddStartupProblem(const QXString<char>& text) {
    // Logged before the lock is taken, so the logging code does not run while g_problemsLock is
    // held. Repeated texts are all kept, unlike in OS_NoteWriteFailure.
    QX_LOG(AppLog::kWarning, "RT", "OS", "OS_AddStartupProblem", text);
    std::lock_guard<std::mutex> hold(g_problemsLock);
    g_problems += "\n" + std::string(text);
}

QXString<char> OS_StartupProblemLines() {
    std::lock_guard<std::mutex> hold(g_problemsLock);
    return g_problems;
}

int OS_MessageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool flag) {
    // An installed shell decides both the display and the answer; the log and the first-button
    // answer below serve only while there is none.
    if (AppShellServices* shell = AppShellServices::installed())
        return shell->messageBox(caption, text, type, flag);
    QX_LOG(type == 1 ? AppLog::kError : AppLog::kWarning, "", "OS", "OS_MessageBox",
           "Message box '" << caption << "': " << text);
    return OS_MessageBoxFirstButton(type);
}

void OS_SetActiveWindow(void* /*window*/) {}

void OS_Beep() {}

void OS_CaptureMouse(void* /*window*/, bool /*capture*/) {}

// Answers true for any address and length, null included, without touching the memory, so the
// answer tells nothing about whether it can be read.
bool ValidateReadPtr(const void* /*address*/, size_t /*length*/) {
    return true;
}

bool ValidateReadWritePtr(void* /*address*/, size_t /*length*/) {
    return true;
}
