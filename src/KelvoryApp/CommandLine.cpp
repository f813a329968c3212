#include "KelvoryApp/CommandLine.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace CommandLine {

namespace {

// The letters the sequencer reads; those followed by ':' take a value.
constexpr const char* kLetters = "i:s:u:p:r:d:a:l";

bool takesValue(char letter) {
    const char* at = std::strchr(kLetters, letter);
    return at != nullptr && at[1] == ':';
}

bool isLetter(char letter) {
    return letter != ':' && letter != '\0' && std::strchr(kLetters, letter) != nullptr;
}

int refuse(std::ostream& err, const std::string& message) {
    err << "orrindal: " << message << "\n\n" << usage();
    return 2;
}

} // namespace

std::string usage() {
    return "Usage: orrindal [options] [entry.sdf ...]\n"
           "       orrindal orrindal://...\n"
           "\n"
           "Options:\n"
           "  -i FILE       the routing definition to start from\n"
           "  -s POINT      the start point within that routing\n"
           "  -u NAME       the user name to log in with\n"
           "  -p FILE       the password: the first line of FILE, which must be the user's own with mode\n"
           "                0600; \"-p -\" reads it from standard input\n"
           "  -r SCENE      the log-in scene (project.scene) instead of the configured \"LoginScene\"\n"
           "  -d FOLDER     a data folder; it must exist (on this desktop the data stays in\n"
           "                $XDG_DATA_HOME/orrindal)\n"
           "  -a VALUE      accepted and ignored\n"
           "  -l            log in automatically\n"
           "  --help        print this text and exit\n"
           "  --version     print the version and exit\n"
           "\n"
           "Arguments:\n"
           "  entry.sdf     an entry definition: its first \"_entry_def\" section gives -i and -s\n"
           "  orrindal://...  a URL of this program, handed to the running instance when there is one\n"
           "\n"
           "Environment:\n"
           "  ORRINDAL_HEADLESS=1           answer every message box with its first button, run without\n"
           "                                a display, and exit with status 2 when start-up stops\n"
           "  ORRINDAL_EXIT_AFTER_FRAMES=N  quit normally after N frames\n"
           "  ORRINDAL_LOG_LEVEL=0-8        how much of the log goes to standard error (default 6)\n"
           "  XDG_CONFIG_HOME  where QX.Ini, the keys and the preferences are kept (~/.config)\n"
           "  XDG_DATA_HOME    where the learner data is kept (~/.local/share)\n"
           "  XDG_STATE_HOME   where the logs are kept (~/.local/state)\n"
           "  XDG_CACHE_HOME   where the caches are kept (~/.cache)\n"
           "\n"
           "Exit status: 0 after a normal end, 1 without a display, 2 for a bad command line or a start-up\n"
           "that stopped.\n";
}

int check(int argc, const char* const* argv, const std::string& version, std::ostream& out,
          std::ostream& err) {
    bool sawOption = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--help") {
            out << usage();
            return 0;
        }
        if (argument == "--version") {
            out << "orrindal " << version << "\n";
            return 0;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            // Arguments before the options are read as well; the options end at the first one after them.
            optionsEnded = optionsEnded || sawOption;
            continue;
        }
        if (argument[1] == '-')
            return refuse(err, "unknown option " + argument);
        sawOption = true;
        if (optionsEnded)
            return refuse(err,
                          "option " + argument + " after the other arguments is not read; put options first");
        for (size_t j = 1; j < argument.size(); ++j) {
            const char letter = argument[j];
            if (!isLetter(letter))
                return refuse(err, std::string("unknown option -") + letter);
            if (!takesValue(letter))
                continue;
            std::string value;
            if (j + 1 < argument.size()) {
                value = argument.substr(j + 1);
            } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                value = argv[++i];
            } else {
                return refuse(err, std::string("option -") + letter + " needs a value");
            }
            if (letter == 'd') {
                struct stat info {};
                if (value.empty() || ::stat(value.c_str(), &info) != 0)
                    return refuse(err, "-d " + value + ": " +
                                           (value.empty() ? "no folder named" : std::strerror(errno)));
                if (!S_ISDIR(info.st_mode))
                    return refuse(err, "-d " + value + ": not a folder");
            }
            break;
        }
    }
    return -1;
}

} // namespace CommandLine
