// IVisualPen: a free-hand stroke fed one point at a time, drawn as an open polyline with the frame pen. It
// thins its input by merging points that continue a straight run (same slope from the run's anchor, same
// directions) and holds at most 1000 points. Scene files keep the node and its pen, never the stroke.
#pragma once

#include "AppFramework/Framework/Shapes/IVisualPolygon2d.h"

class IVisualPen : public IVisualPolygon2d {
public:
    static constexpr size_t kMaxPoints = 1000;

    explicit IVisualPen(const char* name = nullptr);
    IVisualPen(const IVisualPen& other);
    IVisualPen& operator=(const IVisualPen& other) = default;

    static const ISceneGNodeClassDescription& GetClassInfoS();
    const ISceneGNodeClassDescription& GetClassInfoV() const override { return GetClassInfoS(); }
    static void* CreateObject() { return static_cast<ISceneGNode*>(new IVisualPen()); }
    ISceneGNode* Clone() const override { return new IVisualPen(*this); }

    // Empties the stroke, its rectangle and its canvas rectangles.
    void Reset();
    // Appends `p`, merges it into the current straight run, or ignores it (a repeat, or a full stroke).
    void AddPoint(const tPoint<float>& p, bool unused = false);

    void onActiveTraversal(bool active) override;
    void Write(Storage& out) override;
    void Read(FileBase* file, Storage& in) override;
    void Visit(IVisitor&) override {}
    void Dump(int) override {}
    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override;
    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override;

private:
    static constexpr float kVertical = 1e20f;

    bool m_newStroke = false;
    tPoint<float> m_anchor;
    float m_runSlope = 0.0f;
    float m_runDirX = 0.0f;
    float m_runDirY = 0.0f;
};
