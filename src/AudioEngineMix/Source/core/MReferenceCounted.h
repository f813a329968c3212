// QXAudio::MReferenceCounted, the base of every shared audio object, and RefCountedPtr<T>, the intrusive
// pointer over it. Counts change only by atomic increment and decrement, so pointers may be copied and
// released on the application, background and render threads alike; the objects are not otherwise guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace QXAudio {

class MReferenceCounted {
public:
    // A new object has count 0; the first RefCountedPtr that takes it makes it 1.
    MReferenceCounted() noexcept = default;
    MReferenceCounted(const MReferenceCounted&) noexcept : m_refCount(0), m_constructed(true) {}
    MReferenceCounted& operator=(const MReferenceCounted&) noexcept { return *this; }
    virtual ~MReferenceCounted() = default;

    // Called by the release that brings the count to 0; true lets that release delete the object.
    virtual bool onReferenceCountAtZero() { return true; }

    void AddReference() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; at 0 asks onReferenceCountAtZero and deletes the object when it agrees.
    void ReleaseReference() {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && onReferenceCountAtZero())
            delete this;
    }
    int32_t GetReferenceCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }
    // Set by every constructor; a destroyed object's memory no longer claims it.
    bool IsConstructed() const noexcept { return m_constructed; }

private:
    std::atomic<int32_t> m_refCount{0};
    bool m_constructed = true;
};

template <class T> class RefCountedPtr {
public:
    RefCountedPtr() noexcept = default;
    RefCountedPtr(std::nullptr_t) noexcept {}
    RefCountedPtr(T* object) noexcept : m_object(object) { retain(); }
    RefCountedPtr(const RefCountedPtr& other) noexcept : m_object(other.m_object) { retain(); }
    RefCountedPtr(RefCountedPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U> RefCountedPtr(const RefCountedPtr<U>& other) noexcept : m_object(other.get()) {
        retain();
    }
    ~RefCountedPtr() { release(); }

    RefCountedPtr& operator=(const RefCountedPtr& other) {
        RefCountedPtr(other).swap(*this);
        return *this;
    }
    RefCountedPtr& operator=(RefCountedPtr&& other) {
        RefCountedPtr(std::move(other)).swap(*this);
        return *this;
    }
    RefCountedPtr& operator=(T* object) {
        RefCountedPtr(object).swap(*this);
        return *this;
    }

    void reset() { RefCountedPtr().swap(*this); }
    void swap(RefCountedPtr& other) noexcept { std::swap(m_object, other.m_object); }

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    friend bool operator==(const RefCountedPtr& a, const RefCountedPtr& b) noexcept {
        return a.m_object == b.m_object;
    }
    friend bool operator==(const RefCountedPtr& a, std::nullptr_t) noexcept { return a.m_object == nullptr; }

private:
    void retain() noexcept {
        if (m_object)
            m_object->AddReference();
    }
    void release() {
        if (T* object = std::exchange(m_object, nullptr))
            object->ReleaseReference();
    }

    T* m_object = nullptr;
};

} // namespace QXAudio
