#include "AppFramework/Utils/IGeo.h"

#include <cmath>

int IGeo::intersectCircleCircle(const tPoint<float>& c0, float r0, const tPoint<float>& c1, float r1,
                                tPoint<float> out[2]) {
    out[0] = tPoint<float>();
    out[1] = tPoint<float>();

    float dx = c1.x - c0.x;
    float dy = c1.y - c0.y;
    float d = std::sqrt(dx * dx + dy * dy);

    // Written so that NaN inputs also count as "do not meet". Equal centres (with equal radii, the only
    // case the range test lets through) would divide by a zero distance.
    if (!(d <= r0 + r1 && d >= std::fabs(r0 - r1)) || d == 0.0f)
        return 1;

    float a = (d * d + r0 * r0 - r1 * r1) / (2.0f * d);
    float px = c0.x + dx * a / d;
    float py = c0.y + dy * a / d;
    // Rounding can make r0^2 - a^2 a hair below zero for circles that touch; they meet in one point.
    float k = r0 * r0 - a * a;
    float h = (k > 0.0f ? std::sqrt(k) : 0.0f) / d;

    out[0] = tPoint<float>(px - dy * h, py + dx * h);
    out[1] = tPoint<float>(px + dy * h, py - dx * h);
    return 0;
}
