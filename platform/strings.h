// Wide string functions and the code-page conversions between UTF-16 and
// multi-byte text.
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32
#define CP_ACP 0u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u
#define WC_ERR_INVALID_CHARS 0x00000080u

int lstrlenW(LPCWSTR text);
int lstrcmpW(LPCWSTR first, LPCWSTR second);
LPWSTR lstrcpynW(LPWSTR destination, LPCWSTR source, int maxLength);

// The native build treats the ANSI code page as UTF-8, the locale of the
// systems it runs on.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationLength, LPCSTR defaultChar, BOOL* usedDefaultChar);
#endif
