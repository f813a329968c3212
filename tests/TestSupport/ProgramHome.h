// The folders a started program keeps its files in, all under one folder of a test: the user's configuration
// ("QX.Ini", the key file, the platform preferences), data (learner data, the instance lock), state (the
// logs) and cache (the stores' caches) folders, each "<home>/<kind>/orrindal" through the four XDG variables.
// Tests that start the program or read its files take their paths and environment from here, so a change of
// the layout is made in one place.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport/ScopedEnv.h"

extern char** environ;

namespace testsupport {

struct ProgramHome {
    std::filesystem::path root;

    ProgramHome() = default;
    explicit ProgramHome(std::filesystem::path home) : root(std::move(home)) {}

    // The variables the program's folders follow, and their values for this home.
    static const std::vector<std::string>& variables() {
        static const std::vector<std::string> names = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                                       "XDG_CACHE_HOME"};
        return names;
    }
    std::filesystem::path configHome() const { return root / "config"; }
    std::filesystem::path dataHome() const { return root / "data"; }
    std::filesystem::path stateHome() const { return root / "state"; }
    std::filesystem::path cacheHome() const { return root / "cache"; }

    // The program's own folders.
    std::filesystem::path config() const { return configHome() / "orrindal"; }
    std::filesystem::path data() const { return dataHome() / "orrindal"; }
    std::filesystem::path state() const { return stateHome() / "orrindal"; }
    std::filesystem::path cache() const { return cacheHome() / "orrindal"; }

    // Files tests look at.
    std::filesystem::path userIni() const { return config() / "QX.Ini"; }
    std::filesystem::path preferences() const { return config() / "preferences.ini"; }
    std::filesystem::path mainLog() const { return state() / "Orrindal.log"; }
    std::filesystem::path logFolder() const { return state() / "logs"; }
    // The learner data's own cache folder: the login cache, the learner log's records, the cached objects.
    std::filesystem::path learnerCache() const { return data() / "cache"; }
    std::filesystem::path learnerLog() const { return learnerCache() / "superlog"; }

    // Writes "QX.Ini" (its folder made first); `append` adds to what is there.
    void writeUserIni(const std::string& text, bool append = false) const {
        std::filesystem::create_directories(config());
        std::ofstream(userIni(), append ? std::ios::app : std::ios::trunc) << text;
    }

    // "NAME=value" for each variable, to add to a started program's environment.
    std::vector<std::string> environment() const {
        const std::vector<std::filesystem::path> homes = {configHome(), dataHome(), stateHome(), cacheHome()};
        std::vector<std::string> env;
        for (size_t i = 0; i < homes.size(); ++i)
            env.push_back(variables()[i] + "=" + homes[i].string());
        return env;
    }
    // This process's environment with the folders' variables, and those named in `alsoDropped` ("NAME"),
    // left out, then this home's variables added: the base of a started program's environment.
    std::vector<std::string> inheritedEnvironment(const std::vector<std::string>& alsoDropped = {}) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            bool keep = true;
            for (const std::string& dropped : variables())
                keep = keep && name != dropped;
            for (const std::string& dropped : alsoDropped)
                keep = keep && name != dropped;
            if (keep)
                env.push_back(entry);
        }
        for (const std::string& entry : environment())
            env.push_back(entry);
        return env;
    }
};

// A ProgramHome whose variables are set in this process's environment for its lifetime (programs the test
// starts inherit them).
class ScopedProgramHome : public ProgramHome {
public:
    explicit ScopedProgramHome(const std::filesystem::path& home)
        : ProgramHome(home), m_config("XDG_CONFIG_HOME", configHome().string()),
          m_data("XDG_DATA_HOME", dataHome().string()), m_state("XDG_STATE_HOME", stateHome().string()),
          m_cache("XDG_CACHE_HOME", cacheHome().string()) {}

private:
    ScopedEnv m_config, m_data, m_state, m_cache;
};

} // namespace testsupport
