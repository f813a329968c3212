/*
 * Keeps a private palette copy in a scene node and ties the node into cloning, visiting and the
 * property tables.
 */
#include "AppFramework/Framework/Visuals/IPaletteNode.h"

#include "AppFramework/Framework/SceneGraph/IVisitor.h"
#include "AppFramework/Framework/SceneGraph/NodeClasses.h"

IPaletteNode::IPaletteNode(const IPalette* palette) : ISceneGNode(nullptr) {
    SetPalette(palette);
}

const ISceneGNodeClassDescription& IPaletteNode::GetClassInfoS() {
    return NodeClasses::IPaletteNode;
}

void IPaletteNode::SetPalette(const IPalette* palette) {
    // The copy is made before the old palette is released, so the node's own palette can be passed
    // in.
    m_palette = palette != nullptr ? CountedPointer<IPalette>(new IPalette(*palette)) : nullptr;
}

ISceneGNode* IPaletteNode::Clone() const {
    // A fresh node base ("Node", default flags): the clone copies the palette only.
    return new IPaletteNode(m_palette.get());
}

void IPaletteNode::Visit(IVisitor& visitor) {
    visitor.Visit_IPaletteNode(*this);
}

bool IPaletteNode::Get(VDictionary& out, bool all) {
    // The result of GetProp is dropped: the base class alone decides the return value.
    GetProp(GetClassInfoS().m_props, out, all);
    return ISceneGNode::Get(out, all);
}

bool IPaletteNode::Set(const VDictionary& in) {
    SetProp(GetClassInfoS().m_props, in);
    return ISceneGNode::Set(in);
}
