/*
 * Answers the console questions for the three standard streams on top of POSIX descriptors.
 * Handles are plain numbers, descriptor plus one, so standard input is 1 and standard error is 3,
 * and nothing has to be opened or closed.
 */
#include "platform/console.h"

#include "platform/hresult.h"
#include "platform/threads.h"

#include <initializer_list>

#include <unistd.h>

namespace {

// Descriptor n is the handle n + 1, so that no standard handle is null.
HANDLE DescriptorHandle(int descriptor)
{
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(descriptor) + 1);
}

} // namespace

HANDLE GetStdHandle(DWORD standardHandle)
{
    switch (standardHandle) {
    case STD_INPUT_HANDLE:
        return DescriptorHandle(STDIN_FILENO);
    case STD_OUTPUT_HANDLE:
        return DescriptorHandle(STDOUT_FILENO);
    case STD_ERROR_HANDLE:
        return DescriptorHandle(STDERR_FILENO);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL GetConsoleMode(HANDLE console, LPDWORD mode)
{
    for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // A standard stream redirected to a file or pipe matches its handle but fails isatty, so
        // it is reported as no console.
        if (console == DescriptorHandle(descriptor) && isatty(descriptor) == 1) {
            if (mode != nullptr) {
                *mode = 0;
            }
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
