// Placeholder: the step that builds the sounds and their speech data.
#include "CourseBuild/CourseBuild.h"

namespace coursebuild {

bool buildSounds(BuildContext& /*ctx*/) {
    return true;
}

} // namespace coursebuild
