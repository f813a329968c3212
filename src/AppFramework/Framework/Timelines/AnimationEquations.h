// Easing equations: the value of an animated quantity after time t of a run of duration d that starts at b
// and changes by c. The equations are chosen by number; the numbers are stored in scene and timeline files.
#pragma once

#include <cstdint>

namespace Animation {

enum class AnimationEquations : int32_t {
    Linear = 1,
    QuadEaseOut = 2,
    QuadEaseIn = 3,
    QuadEaseInOut = 4,
    QuadEaseOutIn = 5,
    ExpoEaseOut = 6,
    ExpoEaseIn = 7,
    ExpoEaseInOut = 8,
    ExpoEaseOutIn = 9,
    CubicEaseOut = 10,
    CubicEaseIn = 11,
    CubicEaseInOut = 12,
    CubicEaseOutIn = 13,
    QuartEaseOut = 14,
    QuartEaseIn = 15,
    QuartEaseInOut = 16,
    QuartEaseOutIn = 17,
    QuintEaseOut = 18,
    QuintEaseIn = 19,
    QuintEaseInOut = 20,
    QuintEaseOutIn = 21,
    CircEaseOut = 22,
    CircEaseIn = 23,
    CircEaseInOut = 24,
    CircEaseOutIn = 25,
    SineEaseOut = 26,
    SineEaseIn = 27,
    SineEaseInOut = 28,
    SineEaseOutIn = 29,
    ElasticEaseOut = 30,
    ElasticEaseIn = 31,
    ElasticEaseInOut = 32,
    ElasticEaseOutIn = 33,
    BounceEaseOut = 34,
    BounceEaseIn = 35,
    BounceEaseInOut = 36,
    BounceEaseOutIn = 37,
    BackEaseOut = 38,
    BackEaseIn = 39,
    BackEaseInOut = 40,
    BackEaseOutIn = 41,
};

// The eased value; an unknown equation number gives 0.0. Times outside 0..d are not clamped, and d = 0
// follows IEEE division. SineEaseInOut (28) is the same curve as SineEaseOut (26): stored scenes rely on it.
double EvaluateEquation(AnimationEquations equation, double t, double b, double c, double d);
double BounceEaseInOut(double t, double b, double c, double d);
double BounceEaseOutIn(double t, double b, double c, double d);

} // namespace Animation
