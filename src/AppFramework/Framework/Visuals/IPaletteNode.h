// IPaletteNode: a non-visual scene node that owns one colour palette. Scene files store only the common node
// record, so a palette reaches a palette node only by cloning one that has a palette; a clone gets a fresh
// node base (named "Node") and a deep copy of the palette.
#pragma once

#include "AppFramework/Framework/SceneGraph/ISceneGNode.h"
#include "AppFramework/GRAPHICS/Image/IPalette.h"

class IPaletteNode : public ISceneGNode {
public:
    IPaletteNode() : ISceneGNode("Palette") {}
    // Takes a copy of `palette` (none for null).
    explicit IPaletteNode(const IPalette* palette);
    IPaletteNode(const IPaletteNode&) = delete;
    IPaletteNode& operator=(const IPaletteNode&) = delete;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IPaletteNode()); }
    ISceneGNode* Clone() const override;
    void Visit(IVisitor& visitor) override;
    bool Get(VDictionary& out, bool all) override;
    bool Set(const VDictionary& in) override;
    using ISceneGNode::Get;
    using ISceneGNode::Set;

    // The node's own palette (a private copy), or null.
    IPalette* GetPalette() const { return m_palette.get(); }
    // Replaces the palette with a copy of `palette` (null removes it).
    void SetPalette(const IPalette* palette);

private:
    CountedPointer<IPalette> m_palette; // the only reference: the node's own copy
};
