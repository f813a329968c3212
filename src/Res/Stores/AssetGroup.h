// AssetGroup: a work item that brings a set of files local through a search path. The stores walk its list of
// wanted files from the front and take out what they hold; the download side runs the group through its
// chain (start) and fills in the rest of its behaviour. Here the item carries the list and the flags the
// stores read; started on its own it has nothing to fetch and ends.
#pragma once

#include <atomic>
#include <list>

#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"
#include "Utils/Threads/Work.h"

class AssetGroup : public Work {
public:
    // An empty wanted list, validation off.
    explicit AssetGroup(const QXString<char>& name);
    ~AssetGroup() override;

    // Appends a copy of every entry of `registry`, in its order; false, adding nothing, once started.
    bool Add(const FileVerRegistry& registry);

    // Marks the group started and ends it: the stores' side has nothing more to do here.
    void start() override;

    const QXString<char>& name() const noexcept { return m_name; }
    // The wanted files: name, revision, and in the size field the bytes already present once a store has
    // found a partial copy. Walked by the one thread that runs the group.
    std::list<FileVer>& wanted() noexcept { return m_wanted; }
    // Whether stores check present files with AssetStoreMgr::Validate before accepting them.
    bool validate() const noexcept { return m_validate; }
    void validate(bool on) noexcept { m_validate = on; }
    bool started() const noexcept { return m_started.load(std::memory_order_acquire); }

private:
    QXString<char> m_name;
    std::list<FileVer> m_wanted;
    bool m_validate = false;
    std::atomic<bool> m_started{false};
};
