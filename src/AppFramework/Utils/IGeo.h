// IGeo: plane geometry helpers.
#pragma once

#include "AppFramework/Utils/tPoint.h"

class IGeo {
public:
    IGeo() = delete;

    // Writes the two intersection points of the circles (c0, r0) and (c1, r1) into out[0] and out[1] and
    // returns 0. Returns 1, with both points left at (0, 0), when the circles do not meet (too far apart, one
    // inside the other) or have no single pair of crossing points (the same centre). Touching circles give
    // two equal points. out[0] lies to the left of the line from c0 to c1 (counter-clockwise, y up).
    static int intersectCircleCircle(const tPoint<float>& c0, float r0, const tPoint<float>& c1, float r1,
                                     tPoint<float> out[2]);
};
