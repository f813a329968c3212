/*
 * Turns a mesh into a flat list of coloured screen triangles, then paints that list or tests a
 * point against it. TransformMesh projects, culls, lights and depth-sorts; DrawMesh paints its
 * list strictly in order and HitDetectMesh scans it. The list is what passes between them, so it
 * has to be built again when the camera, the transforms, the mesh or the desktop size change.
 */
#include "AppFramework/Framework/Visuals/ICameraMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AppFramework/Framework/SceneGraph/NodeRuntimeHost.h"
#include "AppFramework/GRAPHICS/Geometry/IGeoPath2d.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/GRAPHICS/Render/APrimitiveRenderer2d.h"

namespace {

constexpr float kInv255 = 0.003921569f;

// Row by row; the fixed last row 0 0 0 1 keeps each matrix built here affine, so these add no
// perspective.
ITransform3d rows(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8,
                  float m9, float m10, float m11) {
    const float v[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, 0, 0, 0, 1};
    return ITransform3d(v);
}

ITransform3d product(const ITransform3d& a, const ITransform3d& b) {
    ITransform3d r;
    r.Multiply(a, b);
    return r;
}

uint8_t channel(uint32_t colour, int shift) {
    return static_cast<uint8_t>(colour >> shift);
}

struct SortKey {
    uint64_t order; // the 33 bits of sortOrder
    uint32_t index;
};

// Sorts by `order`, least significant 11 bits first, keeping keys that are equal in their first order.
void radixSort(std::vector<SortKey>& keys) {
    std::vector<SortKey> other(keys.size());
    // Three passes (shifts 0, 11 and 22) cover bits 0 to 32, so the facing bit falls in the last
    // and most significant digit.
    for (int shift = 0; shift < 33; shift += 11) {
        uint32_t starts[2049] = {};
        // Counts go one slot up, so the running sums leave in starts[d] the first output slot of
        // digit d. Digits 5, 2, 5 give starts[2] = 0 and starts[5] = 1.
        for (const SortKey& k : keys)
            ++starts[((k.order >> shift) & 2047u) + 1];
        for (int i = 0; i < 2048; ++i)
            starts[i + 1] += starts[i];
        // Walking forward keeps keys of equal digit in their previous order, which the later
        // passes depend on.
        for (const SortKey& k : keys)
            other[starts[(k.order >> shift) & 2047u]++] = k;
        keys.swap(other);
    }
}

// Sorting key: facing triangles first, then the larger depth first; a depth that is not a number sorts as
// nearest, so that the order stays a strict weak one. Equal depths (0 and -0 too) give equal keys.
uint64_t sortOrder(bool facing, float depthKey) {
    const float depth = std::isnan(depthKey) ? -INFINITY : depthKey + 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &depth, sizeof bits);
    // Bits that grow with the number: negatives reversed, positives above them.
    const uint32_t rising = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    // Inverted so that the larger depth gets the smaller key: 2.0 gives 0x3FFFFFFF and 1.0 gives
    // 0x407FFFFF. Bit 32 outranks depth, so every non-facing triangle is painted after the facing
    // ones.
    return (uint64_t(facing ? 0u : 1u) << 32) | uint64_t(~rising);
}

} // namespace

void CameraMesh::HalfDesktop(float& hw, float& hh) {
    const Dimensions<int> size = NodeRuntimeHost::installed().GetDesktopDimensions();
    hw = 0.5f * float(size.width);
    hh = 0.5f * float(size.height);
}

uint32_t CameraMesh::LitColor(uint32_t diffuse, uint32_t ambient, uint32_t material, float lightDot) {
    // Light counts when lightDot is negative; a positive one leaves just the ambient part.
    // Material byte 201, diffuse 255, ambient 51 and lightDot -0.25 give 50.25 + 51, truncated to
    // 101.
    const float q = -lightDot;
    uint32_t out = material & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        float value =
            (float(channel(diffuse, shift)) * kInv255) * (float(channel(material, shift)) * kInv255) * q;
        // Clamped before ambient is added, so a face turned from the light does not darken it.
        // With 0.0f as first argument, max also turns a NaN into 0.
        value = std::min(1.0f, std::max(0.0f, value));
        value = std::min(1.0f, value + float(channel(ambient, shift)) * kInv255);
        out |= uint32_t(static_cast<uint8_t>(value * 255.0f)) << shift;
    }
    return out;
}

void ICamera::TransformMesh(const ITransform2d& t2, const ITransform3d& t3, const MeshAsset* mesh,
                            const MaterialAsset* material, const RenderState& state,
                            std::vector<MeshAsset::Triangle>& out, tRect<float>* bounds) const {
    // Cleared ahead of the null check, so a missing mesh leaves no triangles from an earlier call.
    out.clear();
    if (bounds != nullptr)
        *bounds = tRect<float>();
    if (mesh == nullptr)
        return;
    float hw = 0.0f, hh = 0.0f;
    CameraMesh::HalfDesktop(hw, hh);
    const float width = 2.0f * hw, height = 2.0f * hh;
    const float n = m_frustumNear, f = m_frustumFar;

    // M = P . V . Tc . T2' . T3, each product into a temporary.
    const ITransform3d t2w = rows(t2.a, t2.b, 0, t2.tx, t2.c, t2.d, 0, t2.ty, 0, 0, 1, 0);
    const ITransform3d tc = rows(1, 0, 0, -hw, 0, 1, 0, -hh, 0, 0, 1, 0);
    // The camera's z is added, not subtracted: at the default -500 a point at z 0 lands at -500,
    // and farther points have lower z.
    const ITransform3d v = rows(1, 0, 0, -m_cameraPos.x, 0, 1, 0, -m_cameraPos.y, 0, 0, 1, m_cameraPos.z);
    // Orthographic: maps view z -n to -1 and -f to 1, and half the desktop size to 1 in x and y.
    const ITransform3d p =
        rows(2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 2.0f / (n - f), (n + f) / (n - f));
    const ITransform3d m = product(p, product(v, product(tc, product(t2w, t3))));

    MeshAsset::XformedData data;
    mesh->Transform(m, data);
    // Undoes the projection's scaling: x and y return to desktop units from the centre, and z
    // becomes view z plus n, so -500 with near 0.1 becomes -499.9.
    const float zScale = (f - n) * -0.5f;
    for (Point4f& q : data.points) {
        q.x *= hw;
        q.y *= hh;
        q.z = (q.z + 1.0f) * zScale;
    }

    const RenderState& effective = EffectiveRenderState(state);
    const Vec3& light = m_globalLight.dir;
    std::vector<SortTriangle> kept;
    const uint32_t count = mesh->GetValidPrimitiveCount();
    kept.reserve(count);
    for (uint32_t t = 0; t < count; ++t) {
        SortTriangle rec;
        mesh->BuildTriangle(t, data, rec.tri);
        const MeshAsset::Corner* c = rec.tri.c;
        const float e1x = c[1].x - c[0].x, e1y = c[1].y - c[0].y, e1z = c[1].z - c[0].z;
        const float e2x = c[2].x - c[0].x, e2y = c[2].y - c[0].y, e2z = c[2].z - c[0].z;
        // Cross product of the two edges, from projected positions. Corners (0,0), (10,0), (0,10)
        // at equal z give nz = 100.
        float nx = e1y * e2z - e1z * e2y;
        float ny = e1z * e2x - e1x * e2z;
        float nz = e1x * e2y - e1y * e2x;
        // Only the sign matters, so the normal need not be unit length yet. An edge-on triangle
        // gives 0 and counts as facing.
        const float d = m_viewAxis.x * nx + m_viewAxis.y * ny + m_viewAxis.z * nz;
        rec.facing = d >= 0.0f;
        if (effective.faceCulling == 1 && d >= 0.0f)
            continue;
        if (effective.faceCulling == 2 && !(d >= 0.0f))
            continue;
        const float zMin = std::min({c[0].z, c[1].z, c[2].z});
        const float zMax = std::max({c[0].z, c[1].z, c[2].z});
        // Drops a triangle only when all its corners lie beyond the same limit; one that straddles
        // a limit is kept whole, not clipped.
        if (zMin > -n || zMax < -f)
            continue;
        rec.depthKey = (c[0].z + c[1].z + c[2].z) * -0.33333334f;
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A triangle collapsed to almost no area keeps its tiny normal instead of being divided by
        // about zero; its lightDot stays near 0, leaving ambient.
        if (!(len < 1e-7f)) {
            nx /= len;
            ny /= len;
            nz /= len;
        }
        // x and y are negated but z is not. With light (0,0,1), a normal of (0,0,-1) gives -1,
        // which LitColor treats as fully lit.
        rec.lightDot = (-(ny * light.y) - nx * light.x) + nz * light.z;
        kept.push_back(rec);
    }

    if (bounds != nullptr && !data.points.empty()) {
        // Starts from a real point, so the centre is not pulled in. Points of culled triangles
        // count too, so culling does not change the bounds.
        tRect<float> r(data.points[0].x, data.points[0].y, data.points[0].x, data.points[0].y);
        for (const Point4f& q : data.points) {
            r.left = std::min(r.left, q.x);
            r.top = std::min(r.top, q.y);
            r.right = std::max(r.right, q.x);
            r.bottom = std::max(r.bottom, q.y);
        }
        *bounds = r;
    }

    // Sorted as small keys (not whole records) by a radix sort: triangles of equal key keep their mesh order.
    std::vector<SortKey> order;
    order.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        order.push_back({sortOrder(kept[i].facing, kept[i].depthKey), uint32_t(i)});
    radixSort(order);

    const uint32_t materialColor = material != nullptr ? material->diffuse : 0xFFFFFFFFu;
    out.reserve(kept.size());
    for (const SortKey& key : order) {
        SortTriangle& rec = kept[key.index];
        rec.tri.color = effective.lightingEnabled
                            ? CameraMesh::LitColor(m_globalLight.diffuseClr, m_globalLight.ambientClr,
                                                   materialColor, rec.lightDot)
                            : materialColor;
        out.push_back(rec.tri);
    }
}

void ICamera::DrawMesh(APrimitiveRenderer2d* drawer, const ITransform2d& placement, const RenderState& state,
                       const std::vector<MeshAsset::Triangle>& triangles) const {
    if (drawer == nullptr)
        return;
    const bool wireframe = EffectiveRenderState(state).wireframeEnabled;
    drawer->BeginDraw();
    // Without the colour key, opaque black triangles are painted black instead of erasing the target.
    bool& colorKey = drawer->GetRenderContext().m_colorKey;
    // The flag belongs to the drawer's context, so it is put back after the loop for whatever
    // draws next.
    const bool savedColorKey = colorKey;
    colorKey = false;
    IGeoPath2d path;
    IPenAttributes pen;
    IBrushAttributes brush;
    // Neighbouring triangles must leave no seams.
    brush.m_antiAlias = false;
    for (const MeshAsset::Triangle& tri : triangles) {
        path.Reset();
        path.AddMoveTo(tri.c[0].x, tri.c[0].y);
        path.AddLineTo(tri.c[1].x, tri.c[1].y);
        path.AddLineTo(tri.c[2].x, tri.c[2].y);
        if (wireframe) {
            pen.m_color = IRGB(tri.color);
            drawer->DrawPath(path, true, placement, &pen, nullptr);
        } else {
            brush.m_color = IRGB(tri.color);
            drawer->DrawPath(path, true, placement, nullptr, &brush);
        }
    }
    colorKey = savedColorKey;
    drawer->EndDraw();
}

bool ICamera::HitDetectMesh(const tPoint<int>& point, const std::vector<MeshAsset::Triangle>& triangles) {
    float hw = 0.0f, hh = 0.0f;
    CameraMesh::HalfDesktop(hw, hh);
    // The offset point truncated towards zero to a whole number.
    const float px = std::trunc(float(point.x) - hw);
    const float py = std::trunc(float(point.y) - hh);
    for (const MeshAsset::Triangle& tri : triangles) {
        const float x0 = tri.c[0].x, y0 = tri.c[0].y;
        const float x1 = tri.c[1].x, y1 = tri.c[1].y;
        const float x2 = tri.c[2].x, y2 = tri.c[2].y;
        // Each value tells which side of one edge the point is on. Triangle (0,0), (10,0), (0,10)
        // with point (2,2) gives -20, -60, -20: all negative, a hit.
        const float s1 = (px - x0) * (y1 - y0) + (py - y0) * (x0 - x1);
        const float s2 = (px - x1) * (y2 - y1) + (py - y1) * (x1 - x2);
        const float s3 = (py - y2) * (x2 - x0) + (y0 - y2) * (px - x2);
        const bool allNonNegative = s1 >= 0.0f && s2 >= 0.0f && s3 >= 0.0f;
        const bool allNegative = s1 < 0.0f && s2 < 0.0f && s3 < 0.0f;
        // Either winding can hit, but a zero, meaning on an edge line, passes only the
        // non-negative test.
        if (allNonNegative || allNegative)
            return true;
    }
    return false;
}
