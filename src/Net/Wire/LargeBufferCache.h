// LargeBufferCache: the storage of a few large message buffers, kept after their messages end so that the
// next large message reuses memory the process already holds. A fresh buffer of many megabytes comes from
// its own mapping, and writing it costs a page fault per page, far more than copying the bytes; a message
// that is built, sent, received and answered would otherwise pay that several times over (so would a file
// body fetched over HTTP). Only buffers of at least cm_minCapacity bytes are kept, at most cm_maxBuffers of
// them, each at most cm_maxCapacity bytes. A kept buffer above cm_warmCapacity bytes has its pages handed to
// the kernel as freeable (Platform::adviseFreeable): reused without page faults while memory lasts, taken
// back when it runs short. Smaller ones stay as they are: writing pages again after that advice costs a trap
// per page on some virtual machines, and they are cheap to hold.
// Thread-safe.
#pragma once

#include <cstddef>

#include "Utils/Text/QXString.h"

class LargeBufferCache {
public:
    static constexpr size_t cm_minCapacity = size_t(1) << 20;
    static constexpr size_t cm_warmCapacity = size_t(80) << 20;
    static constexpr size_t cm_maxCapacity = size_t(256) << 20;
    static constexpr size_t cm_maxBuffers = 2;

    // Gives `bytes` the storage of a kept buffer that holds at least `needed` bytes, preferring the smallest
    // one that holds `preferred`; the content of `bytes` is copied over. False, `bytes` unchanged, when no
    // kept buffer is large enough.
    static bool take(ByteString& bytes, size_t needed, size_t preferred);
    // Replaces the storage of `bytes` by fresh storage of at least `capacity` bytes (nothing when it has that
    // much), advised to use large pages before anything is written to it; the content is copied over.
    static void reserveFresh(ByteString& bytes, size_t capacity);
    // A kept buffer (take) holding `needed`, else reserveFresh(bytes, fresh).
    static void makeRoom(ByteString& bytes, size_t needed, size_t preferred, size_t fresh);
    // Keeps the storage of `bytes` when it is large enough and there is room; `bytes` is left empty then.
    static void give(ByteString& bytes);
    // Drops every kept buffer.
    static void clear();
    // The number of buffers kept (tests).
    static size_t keptCount();
};
