// Platform::SystemInfo: memory, disk, processor and machine facts of a Linux system, read from /proc, /sys,
// sysconf, statvfs and uname. Nothing here throws or writes messages: each call says what it could not read
// and the caller decides what to report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// Figures of /proc/meminfo in bytes; a `has` flag is false when its line was missing or malformed.
struct MemoryFigures {
    uint64_t total = 0;     // MemTotal
    uint64_t available = 0; // MemAvailable, else MemFree on kernels that lack it
    uint64_t swapTotal = 0; // SwapTotal
    uint64_t swapFree = 0;  // SwapFree
    bool hasTotal = false;
    bool hasAvailable = false;
    bool hasSwap = false; // both swap lines were read
    int error = 0;        // the system error number when the file could not be read, else 0
};

// Reads "Name:   <number> kB" lines; values that would not fit 64 bits in bytes count as malformed.
MemoryFigures parseMemInfo(std::string_view text);
// parseMemInfo over the text of /proc/meminfo (`error` set and nothing found when it cannot be read).
MemoryFigures readMemInfo();

struct DiskSpace {
    uint64_t free = 0;      // free blocks, the superuser's reserve included
    uint64_t total = 0;     // size of the file system
    uint64_t available = 0; // free blocks available to unprivileged users
};

// The space of the file system holding `path` (statvfs; block counts times the fragment size). False with
// the system error number in `error` on failure.
bool diskSpace(const char* path, DiskSpace& out, int& error);

// The processors this process may run on (its affinity mask, as nproc counts them), else the processors
// online (sysconf); 0 when the system cannot say.
uint32_t processorCount();
// Bytes of a memory page (sysconf); 0 when the system cannot say.
uint32_t pageSize();

// The hardware class of the machine as uname reports it ("x86_64", "aarch64"); empty on failure.
std::string machineName();

// The kernel's release as uname reports it ("6.1.0-18-amd64"); empty on failure.
std::string kernelRelease();
// The distribution's name for people, PRETTY_NAME of /etc/os-release (else /usr/lib/os-release), such as
// "Debian GNU/Linux 12 (bookworm)"; empty when neither file names one.
std::string osReleaseName();
// PRETTY_NAME of an os-release text: the value unquoted (double quotes with their backslash escapes, or
// single quotes), at most 512 bytes; empty when the key is missing.
std::string parseOsReleasePrettyName(std::string_view text);
// The first three numbers of a release text separated by dots ("6.1.0-18-amd64": 6, 1 and 0); a number that
// is missing or does not fit 32 bits is 0, and the numbers after it too.
void parseReleaseNumbers(std::string_view release, uint32_t& major, uint32_t& minor, uint32_t& patch);

// Whole MHz of the first processor: its highest frequency from cpufreq, else the "cpu MHz" line of
// /proc/cpuinfo; 0 when neither is known.
uint32_t processorMHz();
// The whole MHz of the first "cpu MHz" line of a /proc/cpuinfo text; 0 when there is none.
uint32_t parseCpuInfoMHz(std::string_view text);
// The processor's maker as the first "vendor_id" line of /proc/cpuinfo names it ("GenuineIntel"); empty when
// there is none (ARM kernels give no such line).
std::string processorVendor();
std::string parseCpuInfoVendor(std::string_view text);

// The computer's model: the firmware's product name, else the device tree's model; empty when neither can
// be read. At most 512 bytes, without trailing blanks, line ends or zero bytes.
std::string computerModel();

} // namespace Platform
