// Placeholder: the step that builds the script classes.
#include "CourseBuild/CourseBuild.h"

namespace coursebuild {

bool buildScripts(BuildContext& /*ctx*/) {
    return true;
}

} // namespace coursebuild
