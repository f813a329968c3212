// OS: the system's window on the platform. Names and codes of operating systems, platforms and processor
// architectures; memory, disk, processor and display facts; atomic counters. The OS_ functions below give
// the application's directories, the millisecond clock, the clipboard, URL opening, the call stack, debug
// output and application exit.
//
// On Linux the platform is 2 ("Linux") with no release code (system 0); facts come from /proc, sysconf,
// statvfs and uname (Platform/SystemInfo.h). What needs the window (clipboard, pointer, display modes)
// comes from the application shell and the graphics system once they install their services
// (Utils/AppShellServices.h, Utils/ResolutionDataSource.h), and answers "none" until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "Utils/Text/QXString.h"

class StringStream;

// The graphics facts of the platform; empty here.
struct OpenGLInfo {
    bool supported = false;
    bool accelerated = false;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t release = 0;
    QXString<char> text;
};

class OS {
public:
    enum ePlatform : uint32_t {
        kPlatformUnknown = 0,
        kPlatformWindows = 1,
        kPlatformLinux = 2,
        kPlatformMacOS = 3,
        kPlatformMacOSX = 4,
        kPlatformIOS = 5,
        kPlatformChrome = 6,
        kPlatformAndroid = 7,
        kPlatformARC = 8,
        kPlatformUnity3d = 9,
    };

    // Releases of one platform; 0 is unknown. 250 to 255 stand for a release newer than any listed one.
    enum eSystem : uint32_t {
        kSystemUnknown = 0,
        kWinNT351 = 1,
        kWin95 = 2,
        kWinNT4 = 3,
        kWin98 = 4,
        kWin98SE = 5,
        kWin2000 = 6,
        kWinXP = 7,
        kWinME = 8,
        kMacOS8 = 9,
        kMacOS9 = 10,
        kOSX10_0 = 11,
        kOSX10_1 = 12,
        kOSX10_2 = 13,
        kOSX10_3 = 14,
        kOSX10_4 = 15,
        kOSX10_5 = 16,
        kWinServer2003 = 17,
        kWinVista = 18,
        kOSX10_6 = 19,
        kWin7 = 20,
        kWinServer2008 = 21,
        kWinServer2008R2 = 22,
        kOSX10_7 = 23,
        kOSX10_8 = 24,
        kIOS5 = 25,
        kIOS6 = 26,
        kOSX10_9 = 27,
        kWin8 = 28,
        kWinServer2012 = 29,
        kIOS7 = 30,
        kIOS8 = 31,
        kIOS9 = 32,
        kWin10 = 33,
        kOSX10_10 = 34,
        kOSX10_11 = 35,
        kOSX10_12 = 36,
        kOSX10_13 = 37,
        kUnity5 = 38,
        kIOS10 = 39,
        kIOS11 = 40,
        kIOS12 = 41,
        kIOS13 = 42,
        kOSX10_14 = 43,
        kUnityNewer = 250,
        kAndroidNewer = 251,
        kNaCl = 252,
        kIOSNewer = 253,
        kOSXNewer = 254,
        kWinNewer = 255,
    };

    enum eArch : uint32_t {
        kArchUnknown = 0,
        kArchX86 = 1,
        kArchX86_64 = 2,
        kArchPPC = 3,
        kArchPPC64 = 4,
        kArchARM = 5,
        kArchPNaCl = 6,
        kArchMIPS = 7,
        kArchARM64 = 8,
    };

    // Byte counts. The memory load is not measured here: it stays as the caller set it.
    struct MemInfoEx {
        uint32_t memoryLoad = 0;
        uint64_t totalPhysical = 0;
        uint64_t availablePhysical = 0;
        uint64_t totalSwap = 0;
        uint64_t availableSwap = 0;
        uint64_t totalVirtual = 0; // physical + swap
        uint64_t availableVirtual = 0;
    };

    // The figures of MemInfoEx in kilobytes (bytes / 1,024, narrowed to 32 bits).
    struct MemInfo {
        bool valid = false;
        uint32_t memoryLoad = 0;
        uint32_t totalPhysical = 0;
        uint32_t availablePhysical = 0;
        uint32_t totalSwap = 0;
        uint32_t availableSwap = 0;
        uint32_t totalVirtual = 0;
        uint32_t availableVirtual = 0;
    };

    struct CPUInfo {
        QXString<char> machineClass; // the hardware class ("x86_64")
        QXString<char> vendor;       // the processor's maker ("GenuineIntel"); empty when unknown
        QXString<char> model;        // the computer's model
        uint32_t processorCount = 0;
        uint32_t frequencyMHz = 0;
        uint32_t pageSize = 0;
        uint32_t activeProcessorMask = 0; // bit i set for each processor i below the count
    };

    struct MMInfo {
        struct Resolution {
            uint16_t width = 0;
            uint16_t height = 0;
        };
        int32_t openGLNumber = 0; // the OpenGL text read as an integer
        bool openGLSupported = false;
        bool openGLAccelerated = false;
        uint8_t openGLMajor = 0;
        uint8_t openGLMinor = 0;
        uint8_t openGLRelease = 0;
        QXString<char> openGLText;
        Resolution maxRes; // the largest, smallest and current display resolution
        Resolution minRes;
        Resolution curRes;
        bool has1024x768 = false;
        bool has1280x720 = false;
    };

    struct ServicePackInfo {
        uint32_t buildNumber = 0;
        uint16_t majorVersion = 0;
        uint16_t minorVersion = 0;
    };

    // Identification. The running platform and system are determined once.
    static eSystem GetInfo(ePlatform& platform, eSystem& system);
    static ePlatform GetPlatform();
    static eSystem GetSystem();
    // The architecture this program was built for.
    static eArch GetArch();
    static bool IsMacOSX();
    static bool IsIOS();
    // The platform is Mac OS X and the running release is `system` or later.
    static bool IsOSXOrBetter(eSystem system);
    static bool IsWinNTPlatform();
    static bool IsWin9xPlatform();
    static bool IsServerOS();

    // Names and codes. The texts are fixed: they are written to and read from files and reports.
    static QXString<char>& MapInfo(ePlatform platform, eSystem system, QXString<char>& out);
    static QXString<char>& MapEnumToCode(eSystem system, QXString<char>& out);
    static QXString<char>& MapSystemToStr(eSystem system, QXString<char>& out);
    // A recognised code (exact case) sets both outputs; an empty code sets both to 0; any other code leaves
    // them unchanged. Returns `system`.
    static eSystem MapCodeToEnum(const QXString<char>& code, ePlatform& platform, eSystem& system);
    // 0 for an unrecognised code.
    static eSystem MapStrToSystem(const QXString<char>& code);
    static ePlatform GetPlatformForSystem(eSystem system);
    static QXString<char>& MapPlatformToStr(ePlatform platform, QXString<char>& out);
    // Case-blind; 0 for names other than Windows, MacOSX, iOS, Linux, MacOS, Chrome, Android and Unity3d.
    static ePlatform MapStrToPlatform(const QXString<char>& name);
    static QXString<char>& MapArchToStr(eArch arch, QXString<char>& out);
    static eArch MapStrToArch(const QXString<char>& name);
    // Fills `systems` from codes separated by commas and blanks, keeping those of `platform` (every
    // platform's when it is 0); unknown codes are skipped. True when the set is not empty.
    static bool ParseSystemsStr(const QXString<char>& text, ePlatform platform, std::set<eSystem>& systems);
    static bool ParseArchsStr(const QXString<char>& text, std::set<eArch>& archs);
    static const ServicePackInfo& GetServicePackInfo();
    static const QXString<char>& GetPatchLevel();

    // Atomic counters with a full memory barrier.
    static int AtomicAdd(int& value);             // adds 1, returns the new value
    static int AtomicDec(int& value);             // subtracts 1, returns the new value
    static int AtomicAdd(int* value, int amount); // returns the value before the addition

    // Facts. Failures leave a figure 0 or empty and write a line to the debug output.
    // The number of processors this process may run on, cached after the first success; 0 when the system
    // cannot say.
    static uint32_t GetNumProcessors();
    static void GetMemoryInfo(MemInfoEx& info);
    static void GetMemoryInfo(MemInfo& info);
    // The file system of the working directory (`path` is not consulted). False, with the system's error
    // text in `error`, on failure.
    static bool GetDiskInfo(const QXString<char>& path, uint64_t& free, uint64_t& total, uint64_t& available,
                            QXString<char>& error);
    static bool GetCPUInformation(CPUInfo& info);
    static bool GetMultimediaInfo(MMInfo& info);
    static bool HasMouse() { return true; }
    static bool HasKeyboard() { return true; }
    static bool SupportsRunningInAWindow() { return true; }
    static bool IsTouchEnabled() { return false; }

    OS() = delete;

private:
    static ePlatform sm_ePlatform;
    static eSystem sm_eSystem;
    static QXString<char> sm_patchLevel;
    static ServicePackInfo sm_spInfo;
};

OpenGLInfo GetOpenGLInfo();

// The cache directory (stores' caches, downloaded assets): "$XDG_CACHE_HOME/orrindal" (else
// "$HOME/.cache/orrindal"), determined on first use.
QXString<char>& OS_GetSystemAppCacheDir(QXString<char>& out);
// The data directory (learner data, the instance lock, the working directory): "$XDG_DATA_HOME/orrindal"
// (else "$HOME/.local/share/orrindal") until another is set.
QXString<char>& OS_GetSystemAppDataDir(QXString<char>& out);
// The configuration directory ("QX.Ini", key files): "$XDG_CONFIG_HOME/orrindal" (else
// "$HOME/.config/orrindal") until another is set.
QXString<char>& OS_GetSystemAppConfigDir(QXString<char>& out);
// The log directory ("Orrindal.log", the rotated logs): "$XDG_STATE_HOME/orrindal" (else
// "$HOME/.local/state/orrindal") until another is set.
QXString<char>& OS_GetSystemAppLogDir(QXString<char>& out);
// Replace the stored directory (nothing is checked or created); empty makes the next getter determine the
// default again.
void OS_SetSystemAppCacheDir(const QXString<char>& dir);
void OS_SetSystemAppDataDir(const QXString<char>& dir);
void OS_SetSystemAppConfigDir(const QXString<char>& dir);
void OS_SetSystemAppLogDir(const QXString<char>& dir);
// Whether the log directory can hold the log files; start-up clears it when the folder cannot be made or
// written, and the program then logs to standard error only. True until cleared.
bool OS_LogFolderUsable();
void OS_SetLogFolderUsable(bool usable);
// The folder holding the application's resources: the folder of the executable.
QXString<char>& OS_GetAppResourceDir(QXString<char>& out);
// The launch directory and the executable's name recorded at process start; empty before.
void OS_GetLaunchedDir(QXString<char>& dir, QXString<char>& exe);
// The working directory; false, `out` unchanged, when it cannot be read.
bool OS_GetCurrentWorkingDir(QXString<char>& out);
// Milliseconds of the monotonic clock since the first call, which returns 0.
int64_t OS_GetCurrentTime();
// Hands a URL to the desktop's default handler; false for text that is not a URL or a handler that
// refused it.
bool OS_GotoURL(const QXString<char>& url);
// The clipboard of the application shell; false while the shell has none.
bool OS_SetClipboardText(const QXString<char>& text);
bool OS_GetClipboardText(QXString<char>& out);
// Appends the calling thread's call stack, one frame a line.
void OS_DumpCallstack(StringStream& stream);
// Writes the text as one entry of the system log.
void OS_OutputDebugString(const char* text);
void OS_SetMouseLocation(int x, int y);
// Asks the application to terminate through its normal shutdown; without an application shell, the
// process exits with status 0 (exit handlers and static destructors run).
void OS_ExitApp();
// OS_ExitApp after asking the shell to start the application again once it has terminated.
void OS_RestartApp();
// The dialog service, callable from any thread. Types: 0 "Ok" informational, 1 "Ok" critical, 2
// "OK"/"Cancel", 3 "Yes"/"No", 4 "Yes"/"No"/"Cancel". Results: 1 ok, 2 cancel, 6 yes, 7 no. Without an
// application shell the box is logged and answered as its first button (1 for types 0 to 2, 6 for 3 and 4).
enum : int { kMessageBoxOk = 1, kMessageBoxCancel = 2, kMessageBoxYes = 6, kMessageBoxNo = 7 };
int OS_MessageBox(const QXString<char>& caption, const QXString<char>& text, int type, bool flag = false);
// Local problems start-up found and went on with (a missing defaults file): each a sentence naming the file
// or folder, logged as a warning when added. A box that stops start-up shows them under its text, a line
// each, since they may be its cause; empty when there were none.
void OS_AddStartupProblem(const QXString<char>& text);
QXString<char> OS_StartupProblemLines();
// A file of the program's that cannot be written (a full disk, a read-only folder): `text` names the file and
// the system's reason. It goes to standard error at once (never through the log, which may be the file) and is
// kept for the box the shell shows; each text once.
void OS_NoteWriteFailure(const QXString<char>& text);
// The texts noted so far, a line each after a line break; empty when there were none.
QXString<char> OS_WriteFailureLines();
// How often the application's termination was asked for (OS_ExitApp) so far: a caller compares the counts
// before and after a step to learn whether the step asked for it.
unsigned OS_ExitRequestCount();
// The answer of a box of `type` that nobody could see: its first button.
int OS_MessageBoxFirstButton(int type);
// Nothing to do on this platform.
void OS_SetActiveWindow(void* window);
void OS_Beep();
void OS_CaptureMouse(void* window, bool capture);
bool ValidateReadPtr(const void* address, size_t length);
bool ValidateReadWritePtr(void* address, size_t length);
