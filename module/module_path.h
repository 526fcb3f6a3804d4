// The full path of the module's own file, as registration writes it.
#pragma once

#include "platform/hresult.h"

namespace orvelle {

// Takes the path through the wide API, so that every character survives.
// A path that does not fit MAX_PATH characters with its terminator fails with
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) rather than being cut short.
HRESULT ModuleFilePath(HMODULE module, WCHAR (&path)[MAX_PATH]);

} // namespace orvelle
