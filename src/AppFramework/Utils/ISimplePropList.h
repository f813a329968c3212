// ISimplePropList: an owning list of polymorphic property objects (ISimpleProp).
#pragma once

#include <cstddef>
#include <vector>

// Base of the objects an ISimplePropList owns; deleted through this type.
class ISimpleProp {
public:
    virtual ~ISimpleProp();
};

class ISimplePropList {
public:
    ISimplePropList() = default;
    // Deletes the properties from the last to the first.
    ~ISimplePropList();

    ISimplePropList(const ISimplePropList&) = delete;
    ISimplePropList& operator=(const ISimplePropList&) = delete;

    // Appends `prop` and takes ownership of it; null is ignored. Should the list fail to grow, `prop` is
    // deleted and the error passed on.
    void Add(ISimpleProp* prop);

    size_t GetCount() const noexcept { return m_props.size(); }
    // The property at `index`, still owned by the list; null when `index` is not below GetCount().
    ISimpleProp* Get(size_t index) const noexcept {
        return index < m_props.size() ? m_props[index] : nullptr;
    }

private:
    std::vector<ISimpleProp*> m_props;
};
