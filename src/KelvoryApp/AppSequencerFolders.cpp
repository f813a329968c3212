// The sequencer's choice of the program's folders (stage 4): the data folder (learner data, the one-instance
// lock) and the configuration folder are needed; the cache and log folders are not: a run without them keeps
// its downloads in a temporary folder of its own and logs to standard error only, and says so once. Each
// message names the folder by what it holds, with the variable that places it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "KelvoryApp/AppSequencer.h"
#include "Platform/ShaderCache.h"
#include "Utils/Files/IDir.h"
#include "Utils/Log/AppLog.h"
#include "Utils/System/OS.h"

namespace {

// A folder as the user knows it: what it holds and the variable that places it.
std::string describedFolder(const char* kind, const std::string& folder, const char* variable) {
    return std::string("The ") + kind + " folder " + folder + " (" + variable + ")";
}

// What to do about a folder the program needs.
std::string folderAdvice(const char* variable) {
    return std::string("Make it a folder you can write, or set ") + variable +
           " to one, then start Orrindal again.";
}

// A private folder for this run's cache: "$TMPDIR/orrindal-cache.XXXXXX" (or under /tmp); empty with the
// reason in `problem` when none can be made.
std::string makeTemporaryCache(std::string& problem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orrindal-cache.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        problem = pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
        return std::string();
    }
    return pattern;
}

} // namespace

std::string AppSequencer::folderProblem(const std::string& folder) {
    if (folder.empty())
        return "no folder is known (HOME is not set)";
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        if (std::filesystem::exists(folder, error))
            return "it is not a folder";
        if (!std::filesystem::create_directories(folder, error) && error)
            return error.message();
        if (!std::filesystem::is_directory(folder, error))
            return "it cannot be made";
    }
    // Mode bits do not tell (a read-only mount, the superuser): a file is made and removed.
    std::string probe = folder + "/.orrindal-write-test.XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::string();
}

void AppSequencer::checkDirectories(const QXString<char>& dataDir, const QXString<char>& cacheDir,
                                    bool& dataUsable, bool& cacheUsable) const {
    dataUsable = folderProblem(std::string(dataDir)).empty() && IDir::cd(dataDir);
    cacheUsable = folderProblem(std::string(cacheDir)).empty();
}

bool AppSequencer::fallBackFromCacheFolder(const std::string& cacheDir, QXString<char>& cacheOut) {
    const std::string problem = folderProblem(cacheDir);
    std::string tmpProblem;
    const std::string temporary = makeTemporaryCache(tmpProblem);
    const std::string described = describedFolder("cache", cacheDir, "XDG_CACHE_HOME");
    if (temporary.empty()) {
        m_errorCause = described + " cannot be used: " + problem + "; nor can a temporary one be made in " +
                       tmpProblem + ".\n" + folderAdvice("XDG_CACHE_HOME");
        return false;
    }
    m_temporaryCache = temporary;
    OS_SetSystemAppCacheDir(temporary.c_str());
    cacheOut = temporary.c_str();
    m_folderNotes.emplace_back(AppLog::kWarning, described + " cannot be used: " + problem +
                                                     ". This run keeps what it downloads in " + temporary +
                                                     " and removes it at its end: the next start downloads "
                                                     "again.");
    return true;
}

void AppSequencer::fallBackFromLogFolder(const std::string& logDir) {
    OS_SetLogFolderUsable(false);
    m_folderNotes.emplace_back(AppLog::kWarning,
                               describedFolder("log", logDir, "XDG_STATE_HOME") +
                                   " cannot be used: " + folderProblem(logDir) +
                                   ". This run writes no log file: its log goes to standard "
                                   "error only.");
}

void AppSequencer::logFolderNotes() {
    for (const auto& [level, text] : m_folderNotes)
        QX_LOG(level, "RT", "AppSequencer", "setupDataDir", text.c_str());
    m_folderNotes.clear();
}

bool AppSequencer::setupDataDir(QXString<char>& dataDirOut, QXString<char>& cacheDirOut) {
    QXString<char> startData, startCache;
    OS_GetSystemAppDataDir(startData);
    OS_GetSystemAppCacheDir(startCache);
    QXString<char> dataDir = startData, cacheDir = startCache;
    const bool overridden = getOverriddenDataDir(dataDir, cacheDir);

    bool dataUsable = false, cacheUsable = false;
    checkDirectories(dataDir, cacheDir, dataUsable, cacheUsable);
    if (overridden && (!dataUsable || !cacheUsable)) {
        if (!dataUsable)
            dataDir = startData;
        if (!cacheUsable)
            cacheDir = startCache;
        checkDirectories(dataDir, cacheDir, dataUsable, cacheUsable);
    }
    if (dataUsable && dataDir != startData)
        OS_SetSystemAppDataDir(dataDir);
    if (cacheUsable && cacheDir != startCache)
        OS_SetSystemAppCacheDir(cacheDir);

    // A data folder chosen in place of the default keeps the configuration and the logs too, as one folder;
    // the default data folder has them in the user's configuration and state folders.
    if (dataUsable && dataDir != startData) {
        OS_SetSystemAppConfigDir(dataDir);
        OS_SetSystemAppLogDir(dataDir);
    }
    QXString<char> configDir, logDir;
    OS_GetSystemAppConfigDir(configDir);
    OS_GetSystemAppLogDir(logDir);

    dataDirOut = dataUsable ? dataDir : QXString<char>();
    cacheDirOut = cacheUsable ? cacheDir : dataDirOut;
    if (!dataUsable) {
        const std::string folder(dataDir);
        const std::string problem = folderProblem(folder);
        m_errorCause = describedFolder("data", folder, "XDG_DATA_HOME") +
                       " for the learners' data cannot be used: " +
                       (problem.empty() ? std::string("it cannot be entered") : problem) + ".\n" +
                       folderAdvice("XDG_DATA_HOME");
        return false;
    }
    const std::string configProblem = folderProblem(std::string(configDir));
    if (!configProblem.empty()) {
        m_errorCause = describedFolder("configuration", std::string(configDir), "XDG_CONFIG_HOME") +
                       " for QX.Ini and the keys cannot be used: " + configProblem + ".\n" +
                       folderAdvice("XDG_CONFIG_HOME");
        return false;
    }
    if (!cacheUsable && !fallBackFromCacheFolder(std::string(cacheDir), cacheDirOut))
        return false;
    if (!folderProblem(std::string(logDir)).empty())
        fallBackFromLogFolder(std::string(logDir));
    const std::string shaderNote = Platform::ShaderCacheNote();
    if (!shaderNote.empty())
        m_folderNotes.emplace_back(AppLog::kWarning, shaderNote);
    return true;
}
