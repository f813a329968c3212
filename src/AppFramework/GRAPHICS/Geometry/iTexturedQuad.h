// iTexturedQuad: a quadrilateral with a texture coordinate at each corner, the envelope through which an
// image is drawn: an upright rectangle (a plain blit), a parallelogram (an affine mapping) or a general
// quadrilateral, for which projective weights make interpolation across it perspective-correct. Corners run
// top-left, top-right, bottom-right, bottom-left of the texture. The stored record is 16 floats: x, y, u, v
// of each corner.
#pragma once

#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class Storage;

class iTexturedQuad {
public:
    struct Corner {
        float x = 0, y = 0, z = 0; // position and depth
        float u = 0, v = 0;        // texture coordinates
        float w = 1;               // projective weight
    };

    iTexturedQuad() { Reset(); }

    // Texture coordinates (0, 0), (1, 0), (1, 1), (0, 1), weights 1, positions 0, bounds (0, 0, 0, 0) and
    // stale.
    void Reset();
    void SetPt(int i, float x, float y, float z);
    void SetPt(int i, float x, float y, float z, float u, float v);
    // Positions of corners 0 to 3 in turn; depths unchanged.
    void SetPts(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
    void SetPts(const tRect<float>& r);
    void SetPts(const tRect<int>& r);
    void SetUVs(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3);
    // u, v and w of all four corners.
    void SetUVs(const iTexturedQuad& other);
    // 1 mirrors horizontally, 2 vertically; both may be given.
    void FlipTextureCoords(unsigned flags);
    const tRect<float>& UpdateBounds();
    void TransformPts(float dx, float dy);
    void TransformPts(const ITransform2d& transform);
    // Centres the bounds on r and scales them to it; a degenerate dimension collapses onto r's centre line.
    void ScaleToRect(const tRect<float>& r);
    bool IsAffine() const;
    bool IsUprightRect() const;
    // Weights from the distances of the corners to the crossing of the diagonals; all 1 when the
    // diagonals do not cross inside the quad.
    void ApplyProjectiveTexturing();
    // (|corner 1 − corner 0|, |corner 3 − corner 0|) in three dimensions.
    tPoint<float> GetSize() const;
    static tPoint<float> GetXformedRectSize(const tRect<float>& r, const ITransform2d& transform);
    static tRect<float> GetXformedRectBounds(const tRect<float>& r, const ITransform2d& transform);
    void WritePointsToStorage(Storage& s) const;
    // Resets the quad, then reads the record (depths 0, weights 1).
    void ReadPointsFromStorage(Storage& s);

    const Corner& GetCorner(int i) const { return m_corners[i & 3]; }
    const tRect<float>& GetBounds() const noexcept { return m_bounds; }
    bool BoundsStale() const noexcept { return m_boundsStale; }

private:
    static bool validCorner(int i) { return i >= 0 && i < 4; }

    Corner m_corners[4];
    tRect<float> m_bounds;
    bool m_boundsStale = true;
};
