// Placeholder: the step that builds the packs and their manifests.
#include "CourseBuild/CourseBuild.h"

namespace coursebuild {

bool buildPacks(BuildContext& /*ctx*/) {
    return true;
}

} // namespace coursebuild
