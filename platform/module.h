// The module's own identity: its file name, and the loader's notifications.
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32
#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
BOOL DisableThreadLibraryCalls(HMODULE module);
#endif
