// Placeholder: the "Supervisor" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addSupervisorInterface(CourseServer& /*server*/) {}
