// Placeholder: the "CachedObjectProxy" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addCachedObjectInterface(CourseServer& /*server*/) {}
