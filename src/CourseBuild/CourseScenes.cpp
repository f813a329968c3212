// Placeholder: the step that builds the scenes and asset bags.
#include "CourseBuild/CourseBuild.h"

namespace coursebuild {

bool buildScenes(BuildContext& /*ctx*/) {
    return true;
}

} // namespace coursebuild
