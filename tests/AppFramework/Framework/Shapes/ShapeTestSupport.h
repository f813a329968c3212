// Helpers of the shape node tests: a parent that records the properties its child reports, a node placed in
// it and activated, a bounds pass, a hit probe, record reading, and old records of a given file version.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppFramework/Framework/Files/PaintRecords.h"
#include "AppFramework/Framework/SceneGraph/ChildNotification.h"
#include "AppFramework/Framework/SceneGraph/FileBase.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "AppFramework/Framework/SceneGraph/NodeRecords.h"
#include "AppFramework/Framework/SceneGraph/ReportingGroup.h"
#include "AppFramework/Framework/SceneGraph/TraversalContexts.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "Utils/Storage/MemStorage.h"

namespace shapetest {

using Names = std::vector<std::string>;
using P = tPoint<float>;

using scenetest::ReportingGroup;

template <class Node> struct Scene {
    Scene() {
        group.InsertChild(node, -1);
        node->onActiveTraversal(true);
        group.m_reported.clear();
    }
    IWorldBoundsTraversalContext bounds(const ITransform2d& t = ITransform2d()) {
        IWorldBoundsTraversalContext ctx;
        ctx.m_transform = t;
        node->WorldBoundsTraversal(ctx);
        return ctx;
    }
    bool hit(int x, int y) {
        IHitDetectContext ctx;
        ctx.m_x = x;
        ctx.m_y = y;
        IHitDetectReturnData out;
        return node->HitDetectTraversal(ctx, out);
    }
    ReportingGroup group;
    Node* node = new Node();
};

// Reads a record written by Write (node id and name first) into a new node of a file of `version`; the
// whole record must be consumed.
using scenetest::readRecord;

// The rectangle-visual record of a file of `version` (node base, size operations, rectangle, and the inset
// flags only after 0x90028), with a pen of width 3 and colour `penColor` and a red brush to follow.
inline void oldRectRecord(MemStorage& out, uint32_t version, const tRect<float>& rect, uint16_t classFlags = 0) {
    out << uint32_t(1) << uint32_t(0) << classFlags << uint16_t(0x0004);
    if (version >= 0x90015)
        out << int32_t(0);
    out << uint8_t(0) << rect.left << rect.top << rect.right << rect.bottom;
    if (version > 0x90028)
        out << uint16_t(0);
}
inline void oldPenAndBrush(MemStorage& out, uint32_t penColor = 0xFF000000u) {
    out << uint8_t(1);
    out.WriteColor(penColor);
    out << uint16_t(3) << uint8_t(0);
    out << uint8_t(1);
    out.WriteColor(0xFFFF0000u);
}

inline IGeoPolygon2d poly(std::initializer_list<P> points) {
    return IGeoPolygon2d(points);
}

inline ByteString polyBlob(const IGeoPolygon2d& points) {
    MemStorage out(true);
    writeGeoPoly(points, out);
    return out.m_buffer;
}

} // namespace shapetest
