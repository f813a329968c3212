#include "AppFramework/UI/Api/ALayout.h"

namespace {

ALayout::Maker& maker() {
    static ALayout::Maker installed = nullptr;
    return installed;
}

} // namespace

ALayout* ALayout::Create(LayoutAlgoT algo, MGroup* group) {
    if (algo < 0 || algo > 6 || maker() == nullptr)
        return nullptr;
    return maker()(algo, group);
}

ALayout::Maker ALayout::RegisterMaker(Maker m) {
    Maker old = maker();
    maker() = m;
    return old;
}
