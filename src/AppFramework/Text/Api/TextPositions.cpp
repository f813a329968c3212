#include "AppFramework/Text/Api/TextPositions.h"
