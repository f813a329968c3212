// Placeholder: the "Download" interface is added here once it is built.
#include "CourseServer/CourseInterfaces.h"

void addDownloadInterface(CourseServer& /*server*/) {}
