#include "module/module_path.h"

#include "platform/module.h"
#include "platform/threads.h"

namespace orvelle {

HRESULT ModuleFilePath(HMODULE module, WCHAR (&path)[MAX_PATH])
{
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0) {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    // A path that fills the buffer was truncated to fit it.
    if (length >= MAX_PATH) {
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    }
    return S_OK;
}

} // namespace orvelle
