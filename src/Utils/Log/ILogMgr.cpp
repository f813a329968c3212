#include "Utils/Log/ILogMgr.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Utils/System/OS.h"

constinit ILogMgr Logger;

namespace {

// One lock for every manager: changes to a channel and writes through it never overlap, so a file is not
// closed (by Set, or by a failed write) while another thread writes to it. Constant-initialised and with
// nothing to tear down, so it serves the managers' destructors and calls made during static destruction.
constinit std::mutex g_channelMutex;

constexpr size_t kMessageSize = 4096;

bool isEntryIndex(int index) {
    return static_cast<unsigned>(index) < static_cast<unsigned>(ILogMgr::kEntryCount);
}

// Copies `text` into `field` when it fits with its NUL; leaves the field empty otherwise.
template <size_t N> void copyIfFits(char (&field)[N], const char* text) {
    field[0] = '\0';
    if (text == nullptr)
        return;
    const size_t length = std::strlen(text);
    if (length < N)
        std::memcpy(field, text, length + 1);
}

void closeFile(ILogEntryDef& entry) {
    if (entry.file != nullptr) {
        std::fclose(entry.file);
        entry.file = nullptr;
    }
}

} // namespace

void ILogEntryDef::Set(const char* newName, const char* newPrefix, LogDestination_t newDestination,
                       const char* path) {
    copyIfFits(name, newName);
    copyIfFits(prefix, newPrefix);
    // A file is open only while the destination is DestFile; whatever comes next, that file is done with
    // (a new DestFile opens its path afresh).
    closeFile(*this);
    if (newDestination == DestFile) {
        file = path != nullptr ? std::fopen(path, "we") : nullptr;
        if (file == nullptr)
            newDestination = DestDebugOutput;
    }
    destination = newDestination;
}

ILogMgr::~ILogMgr() {
    std::lock_guard<std::mutex> hold(g_channelMutex);
    for (ILogEntryDef& entry : m_entries) {
        closeFile(entry);
        entry.destination = DestDebugOutput;
    }
}

bool ILogMgr::AddEntry(int index, const char* name, const char* prefix, LogDestination_t destination,
                       const char* path) {
    if (!isEntryIndex(index))
        return false;
    std::lock_guard<std::mutex> hold(g_channelMutex);
    ILogEntryDef& entry = m_entries[index];
    entry.Set(name, prefix, destination, path);
    entry.active = true;
    return true;
}

ILogEntryDef* ILogMgr::GetEntry(int index) {
    return isEntryIndex(index) ? &m_entries[index] : nullptr;
}

const ILogEntryDef* ILogMgr::GetEntry(int index) const {
    return isEntryIndex(index) ? &m_entries[index] : nullptr;
}

void ILogMgr::SetLevel(int index, int level) {
    if (!isEntryIndex(index))
        return;
    std::lock_guard<std::mutex> hold(g_channelMutex);
    m_entries[index].level = level;
}

void ILogMgr::OutputMsg(int level, int index, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    OutputMsgV(level, index, format, arguments);
    va_end(arguments);
}

void ILogMgr::OutputMsgV(int level, int index, const char* format, va_list arguments) {
    if (!isEntryIndex(index))
        return;
    std::lock_guard<std::mutex> hold(g_channelMutex);
    ILogEntryDef& entry = m_entries[index];
    if (!m_enabled || !entry.active || level > entry.level)
        return;

    if (format == nullptr)
        format = "";
    char text[kMessageSize];
    size_t length = 0;
    if (entry.destination != DestDebugOutputPlain && format[0] != '\0') {
        length = std::strlen(entry.prefix);
        std::memcpy(text, entry.prefix, length);
    }
    // The message gets the room after the prefix less one byte, kept for the newline.
    const size_t room = kMessageSize - length - 1;
    const int written = std::vsnprintf(text + length, room, format, arguments);
    if (written < 0)
        return;
    length += std::min(static_cast<size_t>(written), room - 1);
    text[length++] = '\n';
    text[length] = '\0';

    switch (entry.destination) {
    case DestDebugOutput:
    case DestDebugOutputPlain:
        OS_OutputDebugString(text);
        break;
    case DestFile:
        if (entry.file == nullptr)
            break;
        if (std::fwrite(text, 1, length, entry.file) != length || std::fflush(entry.file) != 0) {
            // The file cannot take more (a full disk, a closed pipe): give the channel up rather than keep
            // failing on every message.
            closeFile(entry);
            entry.destination = DestNone;
        }
        break;
    default:
        break;
    }
}

const char* getBlankString(int n) {
    static constexpr const char* kBlanks[] = {
        "",        " ",        "  ",        "   ",        "    ",        "     ",        "      ",
        "       ", "        ", "         ", "          ", "           ", "            ",
    };
    constexpr int kLongest = 13;
    static constexpr char kThirteen[kLongest + 1] = "             ";
    if (n >= 0 && n < kLongest)
        return kBlanks[n];
    return kThirteen;
}

void LOG_REL(int level, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Logger.OutputMsgV(level, 14, format, arguments);
    va_end(arguments);
}
