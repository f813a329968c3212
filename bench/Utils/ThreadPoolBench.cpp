// A million tiny work items through the "pool" thread policy against a minimal queue (one mutex, one
// condition variable and a deque of callables) served by the same number of threads, in the same run. Each
// iteration submits every item from one thread and waits until the last one has run.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Support/BenchRatios.h"

#include "Utils/Threads/ThreadManager.h"
#include "Utils/Threads/ThreadPool.h"
#include "Utils/Threads/Work.h"

namespace {

constexpr int kItems = 1000000;

// Opened by the last item of an iteration.
class Finish {
public:
    void arm(int items) { m_left.store(items, std::memory_order_relaxed); }
    void countOne() {
        if (m_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_done = true;
            m_condition.notify_one();
        }
    }
    void wait() {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_condition.wait(hold, [this] { return m_done; });
        m_done = false;
    }

private:
    std::atomic<int> m_left{0};
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
};

class TinyWork : public Work {
public:
    explicit TinyWork(Finish* finish) : Work(false, 0), m_finish(finish) {}
    void start() override { m_finish->countOne(); }

private:
    Finish* m_finish;
};

// The reference: the least a pool of threads needs, over tasks of type Task (called as task()).
template <class Task> class MinimalQueue {
public:
    explicit MinimalQueue(unsigned threads) {
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { serve(); });
    }
    ~MinimalQueue() {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_stop = true;
        }
        m_condition.notify_all();
        for (auto& t : m_threads)
            t.join();
    }
    void push(Task task) {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_condition.notify_one();
    }

private:
    void serve() {
        for (;;) {
            Task task;
            {
                std::unique_lock<std::mutex> hold(m_mutex);
                m_condition.wait(hold, [this] { return m_stop || !m_tasks.empty(); });
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<Task> m_tasks;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

unsigned poolThreads() {
    CountedPointer<ThreadPolicy> pool = ThreadManager::GetThreadPolicy("pool");
    return static_cast<ThreadPool*>(pool.get())->maximumThreads();
}

void BM_PoolPolicy(benchmark::State& state) {
    CountedPointer<ThreadPolicy> pool = ThreadManager::GetThreadPolicy("pool");
    Finish finish;
    for (auto _ : state) {
        finish.arm(kItems);
        for (int i = 0; i < kItems; ++i)
            pool->submit(new TinyWork(&finish));
        finish.wait();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["threads"] = poolThreads();
}
BENCHMARK(BM_PoolPolicy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A work item as the minimal queue holds it: runs once, then drops the submitter's reference.
struct WorkTask {
    Work* work = nullptr;
    void operator()() {
        work->start();
        SmartBody::release(work);
    }
};

void BM_MutexConditionQueueOfWorkItems(benchmark::State& state) {
    MinimalQueue<WorkTask> queue(poolThreads());
    Finish finish;
    for (auto _ : state) {
        finish.arm(kItems);
        for (int i = 0; i < kItems; ++i)
            queue.push(WorkTask{new TinyWork(&finish)});
        finish.wait();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["threads"] = poolThreads();
}
BENCHMARK(BM_MutexConditionQueueOfWorkItems)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MutexConditionQueueOfCallables(benchmark::State& state) {
    MinimalQueue<std::function<void()>> queue(poolThreads());
    Finish finish;
    for (auto _ : state) {
        finish.arm(kItems);
        for (int i = 0; i < kItems; ++i)
            queue.push([&finish] { finish.countOne(); });
        finish.wait();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
    state.counters["threads"] = poolThreads();
}
BENCHMARK(BM_MutexConditionQueueOfCallables)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

const benchratio::Pair poolPair("BM_PoolPolicy/iterations:3/real_time",
                                "BM_MutexConditionQueueOfWorkItems/iterations:3/real_time");
const benchratio::Pair poolLowerBoundPair("BM_PoolPolicy/iterations:3/real_time",
                                          "BM_MutexConditionQueueOfCallables/iterations:3/real_time");

} // namespace
