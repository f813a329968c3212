// IAdmin: the administration client. So far the installation's cache root directory, under which the store
// factory places the default folders of the local stores.
#pragma once

#include "Utils/Text/QXString.h"

class IAdmin {
public:
    static QXString<char> sm_cacheRootDir;
};
