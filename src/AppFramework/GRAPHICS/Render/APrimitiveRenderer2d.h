// APrimitiveRenderer2d: the 2-D drawer of a drawing context, as far as the update strategies use it to
// outline redrawn rectangles. The renderer back-end supplies the drawing.
#pragma once

#include "AppFramework/GRAPHICS/Paint/IPenAttributes.h"
#include "AppFramework/Utils/tRect.h"

class ITransform2d;

class APrimitiveRenderer2d {
public:
    virtual ~APrimitiveRenderer2d() = default;
    virtual void BeginDraw() = 0;
    virtual void EndDraw() = 0;
    virtual tRect<int> GetClipRect() const = 0;
    virtual void SetClipRect(const tRect<int>& rect) = 0;
    virtual void SetPenAttributes(const IPenAttributes& pen) = 0;
    // An outline through the given transform (null: none).
    virtual void DrawRect(float left, float top, float right, float bottom,
                          const ITransform2d* transform) = 0;
};
