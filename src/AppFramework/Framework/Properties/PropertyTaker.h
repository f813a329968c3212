// PropertyTaker: the step of a node's Set(it, end) that takes the property at `it`.
#pragma once

#include <vector>

#include "AppFramework/Framework/Properties/IProperty.h"

// `take(apply)` runs `apply`, moves past the property and returns 1, the count Set reports:
//     const PropertyTaker take(it);
//     if (info == &g_PropDef_ReadOnly)
//         return take([&] { SetReadOnly(v.toBool()); });
class PropertyTaker {
public:
    explicit PropertyTaker(std::vector<IProperty>::iterator& it) : m_it(it) {}
    template <class Apply>
    unsigned int operator()(Apply&& apply) const {
        apply();
        ++m_it;
        return 1u;
    }

private:
    std::vector<IProperty>::iterator& m_it;
};
