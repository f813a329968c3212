// Placeholder: the step that builds the routing files.
#include "CourseBuild/CourseBuild.h"

namespace coursebuild {

bool buildRouting(BuildContext& /*ctx*/) {
    return true;
}

} // namespace coursebuild
