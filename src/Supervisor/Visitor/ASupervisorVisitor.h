// The visitor base lives with the interfaces lower layers use (asset descriptors accept it).
#pragma once

#include "Supervisor/Api/ASupervisorVisitor.h"
