// FolderMigration: the one-time move of a data folder of the earlier layout, which kept everything in the
// cache folder ("QX.Ini", the key files, the logs and the learner data under "cache"), to the folders Linux
// keeps them in: configuration and keys to the configuration folder, logs to the state folder, learner data
// to the data folder. The stores' caches (and anything unknown) stay in the cache folder. An entry whose
// target exists already, or that cannot be moved, stays where it is and is reported; nothing is overwritten
// or deleted unmoved.
#pragma once

#include <string>
#include <vector>

class FolderMigration {
public:
    struct Folders {
        std::string old;    // the earlier layout's folder (the cache folder)
        std::string config; // "QX.Ini", key files
        std::string log;    // "Orrindal.log", rotated logs, "logs"
        std::string data;   // learner data (its "cache" sub-folder)
    };
    struct Result {
        std::vector<std::string> moved; // "<from> to <to>"
        std::vector<std::string> kept;  // "<from>: <reason>"
        bool busy = false;              // another process holds the old folder: nothing was tried
    };
    // Moves what the old folder holds of the earlier layout; an old folder without such entries (a new user,
    // or a second start after a move) gives an empty result.
    static Result run(const Folders& folders);
};
