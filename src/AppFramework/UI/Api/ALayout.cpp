/*
 * Keeps one replaceable maker in a function-local static, which is ready even if another static
 * initialiser registers first, and forwards valid Create calls to it.
 */
#include "AppFramework/UI/Api/ALayout.h"

namespace {

ALayout::Maker& layoutMaker() {
    static ALayout::Maker installed = nullptr;
    return installed;
}

} // namespace

ALayout* ALayout::Create(LayoutAlgoT algo, MGroup* group) {
    if (algo < 0 || algo > 6 || layoutMaker() == nullptr)
        return nullptr;
    return layoutMaker()(algo, group);
}

ALayout::Maker ALayout::RegisterMaker(Maker m) {
    Maker old = layoutMaker();
    layoutMaker() = m;
    return old;
}
