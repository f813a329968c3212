// Intrusive reference counting: the counted bases SmartBody and CountedBody, and the holders
// CountedPointer, SmartPointer and Guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

// A heap object with its own reference count. A plain SmartBody starts at 0: it lives only as long as
// holders have taken references to it.
class SmartBody {
public:
    SmartBody() noexcept : m_refCount(0) {}
    virtual ~SmartBody() = default;

    SmartBody(const SmartBody&) = delete;
    SmartBody& operator=(const SmartBody&) = delete;

    int32_t refCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }

    // Takes one reference; null is allowed and returned as is.
    static SmartBody* dupl(SmartBody* body) noexcept {
        if (body)
            body->m_refCount.fetch_add(1, std::memory_order_seq_cst);
        return body;
    }

    // Takes one reference only while the object is still alive (count above 0) and says whether it did: for
    // tables that keep plain pointers to counted objects, where the last holder may be releasing concurrently.
    static bool tryDupl(SmartBody* body) noexcept {
        int32_t count = body->m_refCount.load(std::memory_order_acquire);
        while (count > 0)
            if (body->m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_seq_cst))
                return true;
        return false;
    }

    // Drops one reference. Only the caller whose decrement brings the count to exactly 0 deletes the
    // object, so two threads releasing the last two references never both delete it.
    static void release(SmartBody* body) noexcept {
        if (body && body->m_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1)
            delete body;
    }

protected:
    explicit SmartBody(int32_t initialCount) noexcept : m_refCount(initialCount) {}

private:
    std::atomic<int32_t> m_refCount;
};

// A counted object whose creator holds the first reference (count 1 after construction).
class CountedBody : public SmartBody {
public:
    CountedBody() noexcept : SmartBody(1) {}
    ~CountedBody() override = default;
};

// The common shared handle: one pointer wide, no virtual table. Constructing it from a plain pointer adopts
// the caller's reference; copying takes a reference only from a live object (count above 0).
template <class T> class CountedPointer {
public:
    CountedPointer() noexcept = default;
    CountedPointer(std::nullptr_t) noexcept {}
    CountedPointer(T* adopted) noexcept : m_ptr(adopted) {}

    CountedPointer(const CountedPointer& other) noexcept { copyFrom(other.get()); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CountedPointer(const CountedPointer<U>& other) noexcept {
        copyFrom(other.get());
    }

    // A move hands the reference over; the count does not change.
    CountedPointer(CountedPointer&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CountedPointer(CountedPointer<U>&& other) noexcept : m_ptr(other.detach()) {}

    ~CountedPointer() { releaseBody(m_ptr); }

    CountedPointer& operator=(const CountedPointer& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_ptr, nullptr);
            copyFrom(other.m_ptr);
            releaseBody(old);
        }
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CountedPointer& operator=(const CountedPointer<U>& other) noexcept {
        T* old = std::exchange(m_ptr, nullptr);
        copyFrom(other.get());
        releaseBody(old);
        return *this;
    }
    CountedPointer& operator=(CountedPointer&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_ptr, std::exchange(other.m_ptr, nullptr));
            releaseBody(old);
        }
        return *this;
    }

    // Holds `p` (even when its count is 0) and takes a reference when it is live. Assigning the pointer
    // already held changes nothing.
    CountedPointer& operator=(T* p) noexcept {
        if (p != m_ptr) {
            T* old = std::exchange(m_ptr, p);
            if (p && body(p)->refCount() > 0)
                SmartBody::dupl(body(p));
            releaseBody(old);
        }
        return *this;
    }
    CountedPointer& operator=(std::nullptr_t) noexcept {
        releaseBody(std::exchange(m_ptr, nullptr));
        return *this;
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    operator T*() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    bool isNull() const noexcept { return m_ptr == nullptr; }

    // Gives up the reference without releasing it; the caller now owns it.
    T* detach() noexcept { return std::exchange(m_ptr, nullptr); }

private:
    static SmartBody* body(T* p) noexcept { return static_cast<SmartBody*>(p); }
    static void releaseBody(T* p) noexcept {
        if (p)
            SmartBody::release(body(p));
    }
    void copyFrom(T* p) noexcept {
        if (p && body(p)->refCount() > 0) {
            SmartBody::dupl(body(p));
            m_ptr = p;
        }
    }

    T* m_ptr = nullptr;
};

// Equality and ordering by the address held.
template <class T, class U> bool operator==(const CountedPointer<T>& a, const CountedPointer<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T, class U> bool operator<(const CountedPointer<T>& a, const CountedPointer<U>& b) noexcept {
    return a.get() < b.get();
}

// Orders sets of CountedPointer by the objects they hold instead of by address.
struct derefLess {
    template <class T> bool operator()(const CountedPointer<T>& a, const CountedPointer<T>& b) const {
        return *a < *b;
    }
};

// A polymorphic shared handle that always takes its own reference (for SmartBody objects that start at 0).
template <class T> class SmartPointer {
public:
    SmartPointer() noexcept = default;
    SmartPointer(T* p) noexcept : m_ptr(p) { SmartBody::dupl(body(p)); }
    SmartPointer(const SmartPointer& other) noexcept : m_ptr(other.m_ptr) { SmartBody::dupl(body(m_ptr)); }
    virtual ~SmartPointer() { SmartBody::release(body(m_ptr)); }

    SmartPointer& operator=(const SmartPointer& other) noexcept {
        if (other.m_ptr != m_ptr) {
            T* old = std::exchange(m_ptr, other.m_ptr);
            SmartBody::dupl(body(m_ptr));
            SmartBody::release(body(old));
        }
        return *this;
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    operator T*() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

private:
    static SmartBody* body(T* p) noexcept { return p ? static_cast<SmartBody*>(p) : nullptr; }

    T* m_ptr = nullptr;
};

// The sole owner of an object (singletons in static guards, a kept exception); never copied.
template <class T> class Guard {
public:
    Guard() noexcept = default;
    explicit Guard(T* p) noexcept : m_ptr(p) {}
    ~Guard() { delete std::exchange(m_ptr, nullptr); }

    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    Guard& operator=(T* p) noexcept {
        if (m_ptr && m_ptr != p)
            delete m_ptr;
        m_ptr = p;
        return *this;
    }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    operator T*() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};
