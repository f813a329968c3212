// IGeoPolygon2d: an ordered list of 2-D points that polygon nodes keep, draw, hit-test and store, with the
// even-odd point-in-polygon test and the stream records of point lists, rectangles and points.
#pragma once

#include <cstdint>
#include <vector>

#include "AppFramework/Utils/tPoint.h"
#include "AppFramework/Utils/tRect.h"

class Storage;

// The all-zero rectangle.
extern const tRect<float> g_rectNull;

class IGeoPolygon2d : public std::vector<tPoint<float>> {
public:
    using std::vector<tPoint<float>>::vector;

    // Same number of points, every coordinate exactly equal.
    bool operator==(const IGeoPolygon2d& o) const;
    bool operator!=(const IGeoPolygon2d& o) const { return !(*this == o); }

    // The mean of the points (a repeated point weighs twice); (0, 0) for no points.
    tPoint<float> CalcCentroid() const;
    // The centre of the bounding box; (0, 0) for no points.
    tPoint<float> CalcBBoxCenter() const;
    // Smallest and largest x and y; (0, 0, 0, 0) for no points.
    tRect<float> CalcBoundingBox() const;
};

// The even-odd crossing rule over the closed outline of `n` points; false for fewer than 3.
bool IsPointInPolygon(const tPoint<float>& p, const tPoint<float>* points, uint32_t n);

// Point list: count (an unsigned int of the stream), then x, y per point as floats. Reading empties the
// polygon first; a count beyond the stream's bytes fails with the stream's IException.
void writeGeoPoly(const IGeoPolygon2d& poly, Storage& out);
void readGeoPoly(IGeoPolygon2d& poly, Storage& in);
// Rectangle: left, top, right, bottom as floats.
void writeGeoRect(const tRect<float>& rect, Storage& out);
void readGeoRect(tRect<float>& rect, Storage& in);
// Point: x, y as floats.
void writeGeoPoint(const tPoint<float>& pt, Storage& out);
void readGeoPoint(tPoint<float>& pt, Storage& in);
