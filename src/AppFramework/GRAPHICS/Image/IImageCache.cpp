#include "AppFramework/GRAPHICS/Image/IImageCache.h"

#include <atomic>
#include <cstring>

namespace {

unsigned loadImageFromCacheFile(QXImage& image, const QXString<char>& name, unsigned revision) {
    return image.Load(name, revision);
}

std::atomic<IImageCache::Loader> g_imageCacheLoader{&loadImageFromCacheFile};
// False once the process-wide cache is gone (images that die at exit leave it alone).
std::atomic<bool> g_imageCacheAlive{false};

// Takes a reference to a live image (count above 0); null for a dying one.
CountedPointer<QXImage> takeLiveImage(QXImage* image) {
    if (image == nullptr || !SmartBody::tryDupl(image))
        return nullptr;
    return CountedPointer<QXImage>(image);
}

} // namespace

bool IImageCache::NameLess::operator()(const QXString<char>& a, const QXString<char>& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    return c != 0 ? c < 0 : a.size() < b.size();
}

IImageCache& IImageCache::Instance() {
    static IImageCache cache;
    g_imageCacheAlive.store(true, std::memory_order_release);
    return cache;
}

IImageCache::~IImageCache() {
    QX::MutexLock hold(m_mutex);
    g_imageCacheAlive.store(false, std::memory_order_release);
    m_entries.clear();
}

void IImageCache::SetLoader(Loader loader) {
    g_imageCacheLoader.store(loader != nullptr ? loader : &loadImageFromCacheFile);
}

CountedPointer<QXImage> IImageCache::Get(const QXString<char>& name, unsigned revision, unsigned* status) {
    {
        QX::MutexLock hold(m_mutex);
        auto it = m_entries.find(name);
        if (it != m_entries.end() && !(it->second.revision < revision)) {
            CountedPointer<QXImage> held = takeLiveImage(it->second.image);
            if (held) {
                if (status != nullptr)
                    *status = it->second.revision;
                return held;
            }
        }
    }
    // Read outside the lock: a load may take long, and other threads keep using the cache meanwhile.
    CountedPointer<QXImage> fresh(new QXImage());
    const unsigned loaded = g_imageCacheLoader.load()(*fresh, name, revision);

    QX::MutexLock hold(m_mutex);
    auto it = m_entries.find(name);
    if (it != m_entries.end()) {
        CountedPointer<QXImage> held = takeLiveImage(it->second.image);
        // Another load of the name was entered first and is as new as this one: it wins.
        if (held && (!(it->second.revision < revision) || loaded == 0 || !(it->second.revision < loaded))) {
            if (status != nullptr)
                *status = it->second.revision;
            return held;
        }
    }
    if (loaded == 0) {
        if (status != nullptr)
            *status = 0;
        return fresh; // not entered: a later Get tries the file again
    }
    fresh->setCached(true);
    m_entries[name] = Entry{fresh.get(), loaded};
    if (status != nullptr)
        *status = loaded;
    return fresh;
}

void IImageCache::Remove(const QXString<char>& name) {
    QX::MutexLock hold(m_mutex);
    m_entries.erase(name);
}

void IImageCache::Remove(const QXString<char>& name, const QXImage* image) {
    QX::MutexLock hold(m_mutex);
    auto it = m_entries.find(name);
    if (it != m_entries.end() && it->second.image == image)
        m_entries.erase(it);
}

size_t IImageCache::Size() {
    QX::MutexLock hold(m_mutex);
    return m_entries.size();
}

const QXImage* IImageCache::Peek(const QXString<char>& name) {
    QX::MutexLock hold(m_mutex);
    auto it = m_entries.find(name);
    return it != m_entries.end() ? it->second.image : nullptr;
}

void IImageCache::ImageDestroyed(QXImage* image) {
    if (!g_imageCacheAlive.load(std::memory_order_acquire))
        return;
    IImageCache& cache = Instance();
    QX::MutexLock hold(cache.m_mutex);
    for (auto it = cache.m_entries.begin(); it != cache.m_entries.end();) {
        if (it->second.image == image)
            it = cache.m_entries.erase(it);
        else
            ++it;
    }
}
