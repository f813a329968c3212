// Point-list helpers shared by the polygon, pen stroke and regular polygon nodes: the unit-box copy a
// polygon keeps for rescaling, its refit into a rectangle, the located transform (the node's transform with
// its location applied first), the canvas copy, the edge hit test and the re-centring request.
#pragma once

#include "AppFramework/GRAPHICS/Geometry/IGeoPolygon2d.h"
#include "AppFramework/GRAPHICS/Geometry/ITransform2d.h"
#include "Utils/Text/QXString.h"

class IGeoPath2d;
class ISceneGNode;
struct _data_member_info;

namespace shapepoints {

// The points scaled and moved so that their bounding box spans at most -0.5 to 0.5 on each axis, centred on
// (0, 0); an axis of no extent is only moved.
IGeoPolygon2d normalised(const IGeoPolygon2d& points);
// `unit` scaled so that its bounding box fills `target`, its centre on the target's centre; an axis of no
// extent is only moved.
IGeoPolygon2d fitted(const IGeoPolygon2d& unit, const tRect<float>& target);
// `xform` with `location` applied first: the translation grows by the linear part applied to the location.
ITransform2d located(const ITransform2d& xform, const tPoint<float>& location);
// Within `tolerance` of a segment between consecutive points, or, when `closed`, of the closing segment.
bool nearEdges(const IGeoPolygon2d& points, const tPoint<float>& p, float tolerance, bool closed);
// `path` replaced by the open polyline through `points` (a move to the first, lines to the others).
void toPolylinePath(const IGeoPolygon2d& points, IGeoPath2d& path);
// The points mapped through `xform`.
IGeoPolygon2d transformed(const IGeoPolygon2d& points, const ITransform2d& xform);
// `rect` grown outwards by `insets` and moved by `location`.
tRect<float> placed(const tRect<float>& rect, const tPoint<float>& location, const tRect<float>& insets);

// Asks for `geometry` (a "Points" or "PathData" record) and then `location` on `node` through an undoable
// property change request: through the command manager of the node's scene graph when it has one, else at
// once.
void requestGeometryAndLocation(ISceneGNode* node, const _data_member_info* geometry,
                                const ByteString& record, const tPoint<float>& location);
// The polygon's re-centring: its points moved so that their box is centred on the local origin, and the
// location moved by that centre less `offset`, requested as above ("Points"). Nothing for no points.
void requestRecentred(ISceneGNode* node, const IGeoPolygon2d& points, const tPoint<float>& location,
                      const tPoint<float>& offset);

} // namespace shapepoints
