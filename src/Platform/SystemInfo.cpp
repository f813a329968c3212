/*
 * Turns small kernel and system text files, and a few system calls, into plain numbers and
 * strings. The text parsers work on a string passed in and touch no file, while the functions
 * beside them read the file and hand its contents over. The parsers walk their text line by line
 * by cutting the front off a string_view, so the caller's buffer must outlive the call; what they
 * return is a copy. No state is kept between calls, so every call asks the system again.
 */
#include "Platform/SystemInfo.h"

#include "Platform/FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

#include <fcntl.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Platform {

namespace {

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// The two ends differ: the front loses only spaces and tabs, the back also line ends and zero
// bytes, which files under /sys and the device tree leave after their value.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isSpaceOrTab(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (isSpaceOrTab(s.back()) || s.back() == '\n' || s.back() == '\r' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// "<number> kB" (or a bare number of bytes) as bytes; false when malformed or too large.
bool parseAmount(std::string_view value, uint64_t& bytes) {
    value = trimBlanks(value);
    uint64_t number = 0;
    // from_chars skips no leading blanks, hence the trim before it. It stops at the first
    // character that is not a digit, so "16384 kB" gives 16384 and leaves " kB" for the unit
    // check.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end == value.data())
        return false;
    const std::string_view unit = trimBlanks(value.substr(static_cast<size_t>(end - value.data())));
    if (unit.empty()) {
        bytes = number;
        return true;
    }
    // Dividing the limit instead of multiplying the number keeps the test itself from overflowing.
    // The largest kB count accepted is 18014398509481983.
    if (unit != "kB" || number > std::numeric_limits<uint64_t>::max() / 1024)
        return false;
    bytes = number * 1024;
    return true;
}

} // namespace

MemoryFigures parseMemInfo(std::string_view text) {
    MemoryFigures figures;
    bool hasFree = false, hasSwapTotal = false, hasSwapFree = false;
    uint64_t memFree = 0;
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        // A last line without a newline is still handled: the rest becomes empty and the loop ends
        // after this pass.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        uint64_t bytes = 0;
        // The first well-formed line of a name wins. A malformed one leaves the flag false, so a
        // later line of the same name may still supply the figure.
        const auto take = [&](bool& has, uint64_t& into) {
            if (!has && parseAmount(line.substr(colon + 1), bytes)) {
                into = bytes;
                has = true;
            }
        };
        if (name == "MemTotal")
            take(figures.hasTotal, figures.total);
        else if (name == "MemAvailable")
            take(figures.hasAvailable, figures.available);
        else if (name == "MemFree")
            take(hasFree, memFree);
        else if (name == "SwapTotal")
            take(hasSwapTotal, figures.swapTotal);
        else if (name == "SwapFree")
            take(hasSwapFree, figures.swapFree);
    }
    // This runs after the loop because the order of the lines is not relied on. A malformed
    // MemAvailable line leads here just as a missing one does.
    if (!figures.hasAvailable && hasFree) {
        figures.available = memFree;
        figures.hasAvailable = true;
    }
    // One swap figure without the other would mislead, so a half-read pair is reset to zero.
    figures.hasSwap = hasSwapTotal && hasSwapFree;
    if (!figures.hasSwap)
        figures.swapTotal = figures.swapFree = 0;
    return figures;
}

MemoryFigures readMemInfo() {
    std::string text;
    int error = 0;
    if (!ReadFileBytes("/proc/meminfo", text, &error, 1 << 16)) {
        MemoryFigures none;
        none.error = error;
        return none;
    }
    return parseMemInfo(text);
}

bool diskSpace(const char* path, DiskSpace& out, int& error) {
    struct statvfs st;
    if (::statvfs(path, &st) != 0) {
        error = errno;
        return false;
    }
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0. With a unit of
    // 4096, 1000 blocks are 4096000 bytes. The casts below make the products 64 bits wide.
    const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    out.free = static_cast<uint64_t>(st.f_bfree) * unit;
    out.total = static_cast<uint64_t>(st.f_blocks) * unit;
    out.available = static_cast<uint64_t>(st.f_bavail) * unit;
    return true;
}

uint32_t processorCount() {
    // The processors this process may run on (what nproc reports); a container limited to some of the
    // machine's processors gets that share. The count of processors online is the fallback.
    for (int size = 1024; size <= (1 << 16); size *= 2) {
        // A plain cpu_set_t has room for 1024 processors, so the set is allocated and doubled, up
        // to 65536, until the kernel accepts its size.
        cpu_set_t* set = CPU_ALLOC(size);
        if (set == nullptr)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        const int rc = ::sched_getaffinity(0, bytes, set);
        const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        // Saved before CPU_FREE, which may change errno.
        const int error = errno;
        CPU_FREE(set);
        if (rc == 0 && count > 0)
            return static_cast<uint32_t>(count);
        if (rc != 0 && error == EINVAL)
            continue; // the kernel's set is larger than this one
        // Any other error, or an empty mask, would not be cured by a larger set, so the search
        // ends and sysconf decides.
        break;
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 0;
}

uint32_t pageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

std::string machineName() {
    struct utsname names;
    if (::uname(&names) != 0)
        return {};
    return names.machine;
}

std::string kernelRelease() {
    struct utsname names;
    if (::uname(&names) != 0)
        return {};
    return names.release;
}

std::string parseOsReleasePrettyName(std::string_view text) {
    constexpr std::string_view key = "PRETTY_NAME=";
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        // The key has to start the line; a commented or indented one is passed over.
        if (line.substr(0, key.size()) != key)
            continue;
        std::string_view value = line.substr(key.size());
        std::string out;
        if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
            const char quote = value.front();
            value.remove_prefix(1);
            // Reading ends at the matching quote and ignores what follows it; if that quote is
            // missing, the rest of the line is taken. In double quotes, A \"B\" comes out as A
            // "B", since an escaped quote is stepped over before the loop tests it.
            for (size_t i = 0; i < value.size() && value[i] != quote; ++i) {
                // Inside double quotes a backslash takes the next character as it is.
                if (quote == '"' && value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
        } else {
            out = std::string(trimBlanks(value));
        }
        return out.substr(0, 512);
    }
    return {};
}

std::string osReleaseName() {
    std::string text;
    int error = 0;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
        if (ReadFileBytes(path, text, &error, 1 << 16))
            return parseOsReleasePrettyName(text);
    return {};
}

void parseReleaseNumbers(std::string_view release, uint32_t& major, uint32_t& minor, uint32_t& patch) {
    // All three are cleared first, so each early return below leaves the numbers not reached at 0.
    uint32_t* const fields[] = {&major, &minor, &patch};
    for (uint32_t* field : fields)
        *field = 0;
    const char* at = release.data();
    const char* const end = release.data() + release.size();
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            // "6.1.0-18-amd64" gives 6, 1 and 0, and the text from "-18" on is never looked at.
            // "6.x" stops at the x and gives 6, 0, 0.
            if (at == end || *at != '.')
                return;
            ++at;
        }
        uint32_t value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc() || next == at)
            return;
        *fields[i] = value;
        at = next;
    }
}

uint32_t parseCpuInfoMHz(std::string_view text) {
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const size_t colon = line.find(':');
        // /proc/cpuinfo pads its names with tabs before the colon, so the name is trimmed before
        // it is compared.
        if (colon == std::string_view::npos || trimBlanks(line.substr(0, colon)) != "cpu MHz")
            continue;
        const std::string_view value = trimBlanks(line.substr(colon + 1));
        uint32_t mhz = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), mhz);
        // The fraction is dropped, as from_chars stops at the point: "2400.123" gives 2400. The
        // first matching line decides, and an unreadable value there gives 0 rather than a search
        // for the next one.
        return ec == std::errc() && end != value.data() ? mhz : 0;
    }
    return 0;
}

uint32_t processorMHz() {
    std::string text;
    int error = 0;
    if (ReadFileBytes("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", text, &error, 64)) {
        const std::string_view value = trimBlanks(text);
        uint64_t khz = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), khz);
        // cpufreq states kHz, so 3600000 becomes 3600. A value that is malformed, below 1000 kHz
        // or too large for 32 bits falls through to /proc/cpuinfo.
        if (ec == std::errc() && end != value.data() && khz / 1000 > 0 &&
            khz / 1000 <= std::numeric_limits<uint32_t>::max())
            return static_cast<uint32_t>(khz / 1000);
    }
    if (ReadFileBytes("/proc/cpuinfo", text, &error, 1 << 20))
        return parseCpuInfoMHz(text);
    return 0;
}

std::string parseCpuInfoVendor(std::string_view text) {
    while (!text.empty()) {
        const size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const size_t colon = line.find(':');
        // The first match ends the search, even if its value is empty.
        if (colon != std::string_view::npos && trimBlanks(line.substr(0, colon)) == "vendor_id")
            return std::string(trimBlanks(line.substr(colon + 1)));
    }
    return {};
}

std::string processorVendor() {
    std::string text;
    int error = 0;
    return ReadFileBytes("/proc/cpuinfo", text, &error, 1 << 20) ? parseCpuInfoVendor(text) : std::string();
}

std::string computerModel() {
    std::string text;
    int error = 0;
    for (const char* path : {"/sys/devices/virtual/dmi/id/product_name", "/proc/device-tree/model"}) {
        if (ReadFileBytes(path, text, &error, 512)) {
            // The device tree ends its text with a zero byte; cut there.
            const std::string_view model = trimBlanks(std::string_view(text).substr(0, text.find('\0')));
            // A file that can be read but holds only blanks does not count, and the next path is
            // tried.
            if (!model.empty())
                return std::string(model);
        }
    }
    return {};
}

} // namespace Platform
