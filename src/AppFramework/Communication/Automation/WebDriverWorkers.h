// WebDriverWorkers: the automation server's workers, a fixed number of threads that answer its requests. Jobs
// are taken in the order they were queued, except that the jobs of one sequence (the requests of one session)
// run one after another: a job of a sequence starts only once the one queued before it has finished, so a
// session's commands are carried out in the order they arrived whatever connections they came on, while
// requests of no session (a new session, a refusal) are answered beside them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class WebDriverWorkers {
public:
    // Starts `threads` workers (at least one).
    explicit WebDriverWorkers(size_t threads);
    // Stops them.
    ~WebDriverWorkers();
    WebDriverWorkers(const WebDriverWorkers&) = delete;
    WebDriverWorkers& operator=(const WebDriverWorkers&) = delete;

    // Queues `job` in `sequence` (empty: in none). Any thread.
    void queue(const std::string& sequence, std::function<void()> job);
    // Starts no further job, waits for the running ones to end and ends the workers; the jobs still queued
    // are dropped. Not from a worker.
    void stop();
    // How many jobs are queued or running.
    size_t pending();

private:
    struct Job {
        std::string sequence;
        std::function<void()> run;
    };
    void work();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::set<std::string> m_running;
    size_t m_busy = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
