// The order in which a client's requests reach the main thread. A client that sends several commands at once
// (selenium's action sequences do: a pointer move, a button press and its release, each on a connection of
// its own) expects them carried out in the order it sent them, but each connection is served on a thread of
// its own, and those threads race. The connections are numbered as they are accepted (the order the client
// opened them in); the first request of a connection is served only once the first requests of the
// connections accepted before it were served, or `limit` passed (a connection that never sends anything holds
// nobody up longer than that, and is not waited for again). Later requests of a kept-alive connection wait
// for nobody: the client sent them after reading the previous reply. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

class ArrivalOrder {
public:
    using Key = const void*;

    explicit ArrivalOrder(std::chrono::milliseconds limit) : m_limit(limit) {}

    // The connection `key` was accepted (listener thread, in accept order).
    void accepted(Key key) {
        std::lock_guard<std::mutex> hold(m_lock);
        // An address used again by a new connection: the old one's number goes.
        if (const auto old = m_numbers.find(key); old != m_numbers.end())
            m_waiting.erase(old->second);
        m_numbers[key] = ++m_last;
        m_waiting.insert({m_last, key});
    }

    // Waits until every connection accepted before `key` had its first request served (or the limit passed);
    // at once for a connection not numbered or whose first request was served.
    void awaitTurn(Key key) {
        std::unique_lock<std::mutex> hold(m_lock);
        const auto numbered = m_numbers.find(key);
        if (numbered == m_numbers.end())
            return;
        const uint64_t number = numbered->second;
        const auto earlierWaiting = [&] { return !m_waiting.empty() && m_waiting.begin()->first < number; };
        if (!m_changed.wait_for(hold, m_limit, [&] { return !earlierWaiting(); })) {
            // Those still ahead are given up: nobody waits for them again.
            while (earlierWaiting()) {
                m_numbers.erase(m_waiting.begin()->second);
                m_waiting.erase(m_waiting.begin());
            }
        }
    }

    // The first request of `key` was served (or the connection ended without one); nothing for a connection
    // not numbered.
    void served(Key key) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const auto numbered = m_numbers.find(key);
            if (numbered == m_numbers.end())
                return;
            m_waiting.erase(numbered->second);
            m_numbers.erase(numbered);
        }
        m_changed.notify_all();
    }

    // Forgets every connection (the server was taken down).
    void clear() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_numbers.clear();
            m_waiting.clear();
        }
        m_changed.notify_all();
    }

    // How many connections wait for their first request to be served.
    size_t waiting() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_waiting.size();
    }

private:
    const std::chrono::milliseconds m_limit;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_last = 0;
    std::map<Key, uint64_t> m_numbers;
    std::map<uint64_t, Key> m_waiting;
};
