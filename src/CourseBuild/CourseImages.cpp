// Placeholder: the step that builds the images.
#include "CourseBuild/CourseBuild.h"

namespace coursebuild {

bool buildImages(BuildContext& /*ctx*/) {
    return true;
}

} // namespace coursebuild
