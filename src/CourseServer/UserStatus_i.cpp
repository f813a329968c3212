// Placeholder: the "UserStatus" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addUserStatusInterface(CourseServer& /*server*/) {}
