// The input event record lives with the runtime's event code; nodes include it from here.
#pragma once

#include "AppFramework/Framework/Events/IEvent.h"
