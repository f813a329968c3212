// QXAudio::ObjectTracker<T>: a class-wide list of every live object of type T; the constructor adds the
// object, the destructor removes it. Objects die on any thread, so the list has a lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

namespace QXAudio {

template <class T> class ObjectTracker {
public:
    static size_t GetCount() {
        std::lock_guard<std::mutex> hold(sm_mutex);
        return sm_objects.size();
    }

protected:
    ObjectTracker() {
        std::lock_guard<std::mutex> hold(sm_mutex);
        sm_objects.push_back(this);
    }
    ObjectTracker(const ObjectTracker&) : ObjectTracker() {}
    ObjectTracker& operator=(const ObjectTracker&) { return *this; }
    ~ObjectTracker() {
        std::lock_guard<std::mutex> hold(sm_mutex);
        auto at = std::find(sm_objects.begin(), sm_objects.end(), this);
        if (at != sm_objects.end())
            sm_objects.erase(at);
    }

private:
    static inline std::mutex sm_mutex;
    static inline std::vector<const ObjectTracker*> sm_objects;
};

} // namespace QXAudio
