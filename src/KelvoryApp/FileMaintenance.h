// FileMaintenance: the start-up tidying of the installed program (stage 5). Files that older installations
// kept beside the executable move to the configuration, log and resource folders ("QX.ini", "Orrindal.log",
// "orrindal.man", "Fonts"); every other file beside the executable is deleted; the resource folder is pruned
// to the files its manifest "orrindal.man" lists as current.
//
// Deleting acts only inside a folder the program provably owns: the launch folder counts as owned only when
// "orrindal.man" in the resource folder parses and lists the running executable (its real path) as CURRENT
// at location APP, and never when it is a system folder (/usr/bin and its kind). Without that proof moves
// only copy, and clearing and pruning are skipped (logged). Inside an owned folder the executable and every
// CURRENT entry are kept, only regular files are deleted, no symbolic link is followed, every deleted real
// path lies under the folder, and only sub-folders that the deletions emptied are removed.
#pragma once

#include <string>

class FileMaintenance {
public:
    struct Folders {
        std::string launchDir;
        std::string exeName;
        std::string dataDir;
        std::string cacheDir;
        std::string resourceDir;
        // The running executable's real path (/proc/self/exe's target).
        std::string exeRealPath;
        // Where "QX.ini" and "Orrindal.log" go; empty: the data folder.
        std::string configDir;
        std::string logDir;
    };

    // The program's folders; the executable's real path from /proc/self/exe.
    static Folders current();
    // Whether the manifest proves that the launch folder is the program's own.
    static bool ownsLaunchDir(const Folders& folders);
    // Why it does not (a sentence naming the folder or the manifest and what is wrong: the manifest missing,
    // unreadable, or not listing the program); empty when it does.
    static std::string ownershipProblem(const Folders& folders);
    // The whole maintenance; always true (each step that cannot act is skipped).
    static bool run(const Folders& folders);
};
