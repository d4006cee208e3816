// Placeholder translation unit so the platform library always has one.
#include "platform/wintypes.h"
