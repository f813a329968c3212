// ACanvasNodeSize: what other code reads of a canvas node (node type 68, class "ICanvasNode") before the node
// itself is built: the size of its canvas in pixels. The canvas node derives from it; readers find it on a
// node of that type with dynamic_cast.
#pragma once

#include <cstdint>

class ACanvasNodeSize {
public:
    // The node type of "ICanvasNode".
    static constexpr int32_t kCanvasNodeType = 68;

    virtual ~ACanvasNodeSize() = default;
    // Width and height of the canvas, pixels.
    virtual void GetCanvasSize(int& width, int& height) const = 0;
};
