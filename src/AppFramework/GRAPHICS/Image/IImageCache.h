// IImageCache: lets image nodes share one loaded QXImage per image cache name. The cache owns no image: an
// entry names an image that its holders keep alive. One mutex guards the map, so a scene may load on a
// background thread while the main thread drops images; files are read outside the lock (of two loads of one
// name, the first insert wins). An entry is taken only from an image whose count is above 0, and a dying
// image removes its own entry under the lock, so entries never dangle.
#pragma once

#include <cstdint>
#include <map>

#include "AppFramework/GRAPHICS/Image/QXImage.h"
#include "Utils/Threads/Mutex.h"
#include "Utils/Values/SmartBody.h"

class IImageCache {
public:
    // Fills a new image from the named file; returns the revision read (0: nothing usable). Tests replace it.
    using Loader = unsigned (*)(QXImage& image, const QXString<char>& name, unsigned revision);

    static IImageCache& Instance();

    // The image of that name. A name without a live entry, or whose image holds a revision below the one
    // asked for, is loaded into a new image: kept (and entered) when the load read something, otherwise
    // returned empty and not entered. `*status` (when given) becomes the revision the returned image holds,
    // 0 for an image that failed to load.
    CountedPointer<QXImage> Get(const QXString<char>& name, unsigned revision, unsigned* status);
    // Removes the entry of that name, when there is one.
    void Remove(const QXString<char>& name);
    // Removes the entry only while it names `image` (a holder dropping its own image).
    void Remove(const QXString<char>& name, const QXImage* image);
    // Number of entries, and the image an entry names (null for none); for tests and statistics.
    size_t Size();
    const QXImage* Peek(const QXString<char>& name);

    // Null restores the file loader.
    static void SetLoader(Loader loader);
    // Called by a dying image that an entry may name.
    static void ImageDestroyed(QXImage* image);

    IImageCache() = default;
    ~IImageCache();
    IImageCache(const IImageCache&) = delete;
    IImageCache& operator=(const IImageCache&) = delete;

private:
    struct Entry {
        QXImage* image;
        unsigned revision;
    };
    // Byte order, shorter before longer on a common prefix.
    struct NameLess {
        bool operator()(const QXString<char>& a, const QXString<char>& b) const;
    };

    QX::Mutex m_mutex;
    std::map<QXString<char>, Entry, NameLess> m_entries;
};
