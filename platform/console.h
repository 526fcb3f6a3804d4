// The process's standard handles and whether one of them is a console (a
// terminal), for tools that show progress only to a person watching.
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32
#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

// Natively the standard handles stand for file descriptors 0, 1 and 2; they
// are not kernel objects and are never closed. INVALID_HANDLE_VALUE for any
// other number.
HANDLE GetStdHandle(DWORD standardHandle);

// TRUE (and the mode, 0 natively) when `console` is a terminal; FALSE with
// ERROR_INVALID_HANDLE for a file, a pipe or anything else.
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);
#endif
