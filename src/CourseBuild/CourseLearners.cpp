// Placeholder: the step that builds the learner accounts.
#include "CourseBuild/CourseBuild.h"

namespace coursebuild {

bool buildLearners(BuildContext& /*ctx*/) {
    return true;
}

} // namespace coursebuild
