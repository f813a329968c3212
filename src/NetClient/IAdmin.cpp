#include "NetClient/IAdmin.h"

QXString<char> IAdmin::sm_cacheRootDir;
