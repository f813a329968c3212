// Placeholder: the "Security" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addSecurityInterface(CourseServer& /*server*/) {}
