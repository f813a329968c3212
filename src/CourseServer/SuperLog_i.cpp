// Placeholder: the "SuperLog" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addSuperLogInterface(CourseServer& /*server*/) {}
