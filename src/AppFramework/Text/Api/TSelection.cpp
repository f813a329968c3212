#include "AppFramework/Text/Api/TSelection.h"

namespace EditNotifications {
const char* const kSLEditKeyEnter = "SLEditKeyEnter";
const char* const kSLEditKeyTab = "SLEditKeyTab";
const char* const kSLEditMaxSize = "SLEditMaxSize";
} // namespace EditNotifications
