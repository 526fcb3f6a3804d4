// The multimedia timer: milliseconds since system start, 32-bit, wrapping.
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32
DWORD timeGetTime();
#endif
