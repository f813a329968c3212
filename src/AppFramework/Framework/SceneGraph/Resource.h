// Resource: the base of everything that may be loaded from a file and may depend on other files, with its
// ready state (0 made, 1 about to be loaded again, 2 being read, 3 fixed up, 6 dependencies processed).
#pragma once

#include <cstdint>
#include <vector>

#include "Utils/Files/FileVer.h"
#include "Utils/Text/QXString.h"
#include "Utils/Values/IVariant.h"

class Resource {
public:
    Resource() = default;
    Resource(const Resource&) = default;
    Resource& operator=(const Resource&) = default;
    virtual ~Resource() = default;

    int32_t GetResourceState() const { return m_resourceState; }
    void SetResourceState(int32_t state) { m_resourceState = state; }

    // Whether the resource's dependencies are loaded (state 6; read or fixed up is not enough).
    virtual bool Ready() const { return m_resourceState > 3; }

    // Loads what the resource depends on; nothing by default.
    virtual Resource* LoadDependency() { return nullptr; }
    virtual int DeserializeDependency() { return 0; }
    // The name under which the resource's file is cached; empty by default.
    virtual QXString<char> GetCacheName() { return QXString<char>(); }
    // Whether the next download of the list may go on; true by default.
    virtual bool DownLoadNext(FileVerList&) { return true; }
    virtual void BuildDependencyList(FileVerRegistry&, const std::vector<IVariant>*) {}

protected:
    int32_t m_resourceState = 0;
};
