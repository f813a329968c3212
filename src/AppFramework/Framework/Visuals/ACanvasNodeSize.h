// ACanvasNodeSize: what other code (booklet printing) reads of a canvas node (node type 68, class
// "ICanvasNode"): the size of its canvas in pixels. ICanvasNode derives from it; readers find it on a node of
// that type with dynamic_cast, so they need not include the node itself.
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
