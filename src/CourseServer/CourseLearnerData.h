// CourseLearnerData: the learner data (the cached object "AGData") as the program's own curriculum data store
// (AGData) writes and reads it, for the course server. A learner's sample values, the `[<name>.Data]` section
// of the course's learners.ini, become the object's values through AGData's own save, as knowledge-base
// values of the module "Learner" (the routing's criteria and the scripts read them there: Learner.Favourite);
// a stored object is read back through AGData's own load, so that the dump shows what the program would see.
//
// AGData reaches its objects through ICachedObject's factory: the course server installs one that hands
// AGData the values the calling thread lends it for the time of one save or load (and passes every other
// request on to the factory installed before).
#pragma once

#include <cstdint>
#include <optional>

#include "Utils/Values/VDictionary.h"

class CourseFolder;
struct Learner;

class CourseLearnerData {
public:
    // The knowledge-base module that holds the sample values.
    static constexpr const char* kModule = "Learner";

    // The object values of the learner's section of learners.ini (its name in any letter case, then ".Data"),
    // as AGData saves them; nothing when the course gives the learner no values.
    static std::optional<VDictionary> sampleValues(const CourseFolder& course, const Learner& learner);
    // The knowledge-base modules AGData loads from the object values, each as a dictionary value.
    static VDictionary modules(uint32_t learner, const VDictionary& values);
};
