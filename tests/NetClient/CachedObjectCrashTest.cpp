#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "NetClient/CachedObjectTestSupport.h"
#include "TestSupport/SelfProcess.h"

namespace cachedobjectcrashtest {

using cachedobjecttest::CachedObjectFixture;

// The helper process of the crash test (run by it through the environment; as a plain test it does
// nothing): commits user 42's "AGData" in a loop, writing each counter value whose commit returned to the
// pipe, until it is killed. With a file size limit, SIGXFSZ stops it inside a write.
TEST(CachedObjectCrashChild, CommitLoop) {
    const char* dir = std::getenv("ORR_CO_CHILD_DIR");
    if (!dir)
        return;
    const int fd = std::atoi(std::getenv("ORR_CO_CHILD_FD"));
    const int start = std::atoi(std::getenv("ORR_CO_CHILD_START"));
    IAdmin::initialize(dir);
    MemoryConfigFile config(true);
    config.insert("CachedObject", "type", IVariant(QXString<char>(std::getenv("ORR_CO_CHILD_KIND"))));
    config.insert("CachedObject", "name", IVariant(QXString<char>(std::getenv("ORR_CO_CHILD_DB_NAME"))));
    config.insert("CachedObject", "filename", IVariant(QXString<char>(std::getenv("ORR_CO_CHILD_DB_FILE"))));
    ACachedObjectProxy::initialize(config);
    if (const char* limit = std::getenv("ORR_CO_CHILD_FSIZE")) {
        struct rlimit l {};
        getrlimit(RLIMIT_FSIZE, &l);
        l.rlim_cur = std::strtoull(limit, nullptr, 10);
        setrlimit(RLIMIT_FSIZE, &l);
        signal(SIGXFSZ, SIG_DFL);
    }
    CountedPointer<CachedObjectProxy> p(
        new CachedObjectProxy(AuthToken(42, "Tok-42"), "AGData", "CachedObjectProxy"));
    for (int i = start;; ++i) {
        p->save(42, "Counter", IVariant(i));
        p->save(42, "Pad", IVariant(QXString<char>(std::string(100 + i % 97, 'p'))));
        try {
            p->commit(false);
        } catch (const IException&) {
            _exit(3); // the disk refused: nothing more can be committed
        }
        const std::string line = std::to_string(i) + "\n";
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(4);
    }
}

class CachedObjectCrashTest : public CachedObjectFixture {
protected:
    // Runs the helper until it has reported `kills` commits (then SIGKILL), or until it stops by itself;
    // the last value it reported (start - 1 when none).
    int runChild(const std::string& kind, int start, int kills, const char* fsize) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return -1;
        std::vector<std::string> env = {"ORR_CO_CHILD_DIR=" + dir().path(),
                                        "ORR_CO_CHILD_FD=" + std::to_string(pipeFds[1]),
                                        "ORR_CO_CHILD_START=" + std::to_string(start), "ORR_CO_CHILD_KIND=" + kind,
                                        "ORR_CO_CHILD_DB_NAME=child", "ORR_CO_CHILD_DB_FILE=" + dbPath()};
        if (fsize)
            env.push_back(std::string("ORR_CO_CHILD_FSIZE=") + fsize);
        const pid_t pid = testsupport::spawnSelf("CachedObjectCrashChild.CommitLoop", env);
        close(pipeFds[1]);
        if (pid <= 0) { // never signal or wait for "every process" below
            close(pipeFds[0]);
            return start - 1;
        }
        int last = start - 1;
        int reported = 0;
        std::string pending;
        char buffer[256];
        for (;;) {
            // A helper that stops reporting for a minute is stuck: it is killed and the round fails.
            pollfd waiting{pipeFds[0], POLLIN, 0};
            if (poll(&waiting, 1, 60000) <= 0) {
                ADD_FAILURE() << "the helper stopped reporting";
                kill(pid, SIGKILL);
                break;
            }
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(got));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                last = std::stoi(pending.substr(0, end));
                pending.erase(0, end + 1);
                ++reported;
            }
            // With a size limit the write that crosses it ends the helper (SIGXFSZ); a journal write cut short
            // below the limit is held in memory instead, after which the commits go on without the journal
            // growing: the helper is killed once it is well past the limit.
            if (reported >= (fsize ? kills + 400 : kills)) {
                kill(pid, SIGKILL);
                break;
            }
        }
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) || (fsize && WIFEXITED(status) && WEXITSTATUS(status) == 3))
            << "status " << status;
        return last;
    }

    // The stored copy holds a value from the last returned commit (`floor`) to the one in flight (`ceiling`),
    // and every file reads.
    void checkStore(const std::string& kind, int floor, int ceiling) {
        if (kind == "sqlite") {
            EXPECT_EQ(sqlitetest::cli(dbPath(), "PRAGMA integrity_check;"), "ok\n");
            EXPECT_EQ(sqlitetest::cli(dbPath(),
                                      "select type, name, count(*) from cached_objects group by type, name;"),
                      "AGData|0000002a|1\n");
        } else {
            EXPECT_EQ(python({"header", cco() + "/AGData/0000002a.bin"}).substr(0, 3), "42 ");
        }
        open(kind, false); // also cuts a journal record the kill left unfinished
        {
            CountedPointer<CachedObjectProxy> p = proxy();
            const int counter = (*p->load(42, true))["Counter"].toInt32();
            EXPECT_TRUE(counter >= floor && counter <= ceiling)
                << counter << " not in " << floor << ".." << ceiling;
        }
        std::istringstream journal(python({"journal", cco() + "/cop.log"}));
        std::string line;
        while (std::getline(journal, line))
            EXPECT_EQ(line, "0 AGData 42 42 0");
        ACachedObjectProxy::deinitialize();
        SQLiteDB::unregisterDB("child");
    }

    void crashRounds(const std::string& kind) {
        std::mt19937 random(66);
        int start = 1;
        int floor = 0; // the last commit that returned
        int ceiling = 0;
        for (int round = 0; round < 10; ++round) {
            const int last = runChild(kind, start, 1 + static_cast<int>(random() % 25), nullptr);
            if (last >= start)
                floor = last;
            ceiling = last + 1;
            checkStore(kind, floor, ceiling);
            start = last + 2;
        }
        // Stopped inside a write by the file size limit, a little past the journal's size (or killed once the
        // journal is held in memory).
        const uint64_t journalSize = std::filesystem::file_size(cco() + "/cop.log");
        const int last = runChild(kind, start, 0, std::to_string(journalSize + 200).c_str());
        if (last >= start)
            floor = last;
        ceiling = last + 1;
        checkStore(kind, floor, ceiling);

        // A new process resumes the journal: the server ends with the last commit.
        server.put("AGData", 42, 1, VDictionary());
        open(kind, true);
        CountedPointer<CachedObjectProxy> live = proxy();
        ACachedObjectProxy::startUpload(false);
        // The upload may reach the worker after an idle check: wait for its end (the journal gone), then idle.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((std::filesystem::exists(cco() + "/cop.log") || std::filesystem::exists(cco() + "/cop.wrk")) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waitIdle();
        cachedobjecttest::ObjectServer::Object stored;
        ASSERT_TRUE(server.get("AGData", 42, stored));
        const int counter = stored.values["Counter"].toInt32();
        EXPECT_TRUE(counter >= floor && counter <= ceiling)
            << counter << " not in " << floor << ".." << ceiling;
        EXPECT_FALSE(std::filesystem::exists(cco() + "/cop.log"));
        EXPECT_FALSE(std::filesystem::exists(cco() + "/cop.wrk"));
    }
};

TEST_F(CachedObjectCrashTest, KilledCommitsLoseNothingInTheSQLiteStore) {
    crashRounds("sqlite");
}

TEST_F(CachedObjectCrashTest, KilledCommitsLoseNothingInTheFileStore) {
    crashRounds("files");
}

} // namespace cachedobjectcrashtest
