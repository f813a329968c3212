// Placeholder: the "Email" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addEmailInterface(CourseServer& /*server*/) {}
