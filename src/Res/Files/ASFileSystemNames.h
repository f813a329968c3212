// ASFileSystemNames: what the folders of a file-system store hold, known without asking the disk. Each folder
// the store looks in is listed once and watched (Platform::FolderWatch), and the changes reported since are
// taken before every answer, so the answers are those of the disk at the moment of asking: a name the store
// does not hold is answered from memory (no failed open), and whether a file is unfinished (its sidecar
// "_#_<leaf>" lies beside it) is known without opening the sidecar. A sidecar left by an earlier run is in
// the folder's listing like any other. A folder that cannot be watched (a network or user-space file system,
// a name through "." or a link to a folder already watched, the system's limits reached) is not listed, and
// the disk answers for it as before.
//
// Kept per file besides: its first bytes, with what identifies the file they were read from (device, inode,
// size, modification and change times), so that opening a complete file that has not changed since needs no
// read of them. Bytes are kept only once the file's change time lies further back than the clock's step, so
// that a later change always shows in the change time.
//
// Not locked: the store's lock guards every call.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/FolderWatch.h"

class ASFileSystemNames {
public:
    // `root`: the store's root folder (absolute).
    explicit ASFileSystemNames(std::string root);

    enum class Held {
        kUnknown,    // not known without the disk
        kAbsent,     // no file of this name
        kComplete,   // the file, without a sidecar
        kUnfinished, // the file and its sidecar
    };
    // What the store holds under store name `name` ("/" between folders).
    Held held(std::string_view name);

    // The first bytes of the file of `name` (at most `capacity`) when they were kept from the file `status`
    // describes; their count, or -1.
    int32_t head(std::string_view name, const struct stat& status, unsigned char* out, int32_t capacity);
    // Keeps the first bytes read from the file `status` describes (when its change time is far enough back).
    void rememberHead(std::string_view name, const struct stat& status, const unsigned char* bytes,
                      int32_t length);
    // Drops the kept first bytes of `name` (a write through the store changed them).
    void forgetHead(std::string_view name);
    // Forgets every listing and every kept head; the folders are listed again when next asked about.
    void forget();

    // Folders listed, for tests.
    size_t listedFolders() const;

    static constexpr int32_t kHeadBytes = 16;
    // The sidecar of an unfinished file is this prefix and the file's leaf name, beside the file.
    static constexpr const char* kSidecarPrefix = "_#_";

private:
    struct File {
        bool headKept = false;
        uint8_t headLength = 0;
        unsigned char head[kHeadBytes] = {};
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>()(text);
        }
    };
    using Names = std::unordered_map<std::string, File, Hash, std::equal_to<>>;
    struct Folder {
        int watch = -1; // -1: the folder is missing (the watch of the folder above reports its coming)
        Names names;
    };

    // Takes the changes reported since the last call; false when the listings cannot be trusted any more.
    void takeChanges();
    // The listing of folder `path` ("" for the root), listed and watched now when it is not yet; null when
    // the folder cannot be listed from memory.
    Folder* folder(std::string_view path);
    // Drops the listing of `path` and of every folder below it, ending their watches.
    void dropBelow(const std::string& path);
    File* file(std::string_view name);

    std::string m_root;
    Platform::FolderWatch m_watch;
    std::unordered_map<std::string, Folder, Hash, std::equal_to<>> m_folders;
    std::unordered_map<int, std::string> m_byWatch;
    // False once the root cannot be watched: every answer is kUnknown.
    bool m_usable = true;
    std::vector<Platform::FolderWatch::Change> m_changes; // kept to spare allocations
};
