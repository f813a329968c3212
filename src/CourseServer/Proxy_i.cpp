// Placeholder: the "Proxy" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addProxyInterface(CourseServer& /*server*/) {}
