/*
 * A fixed set of threads shares one deque of jobs under m_lock. Each thread takes the first job
 * whose sequence is not in m_running, enters that sequence there, runs the job with the lock
 * released, then takes the sequence out again. One condition variable announces new jobs, finished
 * jobs and the stop.
 */
#include "AppFramework/Communication/Automation/WebDriverWorkers.h"

#include <algorithm>

WebDriverWorkers::WebDriverWorkers(size_t threads) {
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

WebDriverWorkers::~WebDriverWorkers() {
    stop();
}

void WebDriverWorkers::queue(const std::string& sequence, std::function<void()> job) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_stopping)
            return;
        m_jobs.push_back(Job{sequence, std::move(job)});
    }
    m_changed.notify_all();
}

void WebDriverWorkers::stop() {
    // Declared before the lock's block so that it outlives it; a job's destructor may then call
    // back into this class.
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    // The dropped jobs' holds (connections among them) are let go here, outside the lock.
}

size_t WebDriverWorkers::pending() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_jobs.size() + m_busy;
}

void WebDriverWorkers::work() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // The first job whose sequence has none running.
        auto next = m_jobs.end();
        // When stopping, `next` stays at the end, so the worker returns below.
        if (!m_stopping)
            next = std::find_if(m_jobs.begin(), m_jobs.end(), [this](const Job& job) {
                return job.sequence.empty() || m_running.count(job.sequence) == 0;
            });
        if (next == m_jobs.end()) {
            if (m_stopping)
                return;
            m_changed.wait(hold);
            continue;
        }
        Job job = std::move(*next);
        m_jobs.erase(next);
        if (!job.sequence.empty())
            m_running.insert(job.sequence);
        ++m_busy;
        hold.unlock();
        job.run();
        // Whatever the job held goes before the next job can start.
        job.run = nullptr;
        hold.lock();
        --m_busy;
        if (!job.sequence.empty())
            m_running.erase(job.sequence);
        // A finished sequence may free a queued job that the waiting workers had passed over, so
        // they all look again.
        m_changed.notify_all();
    }
}
