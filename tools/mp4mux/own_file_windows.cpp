/*
 * Makes, moves and removes mp4mux's own files through the wide-character Win32 calls, widening
 * each UTF-16 path first; a path that Widen rejects fails the call with a fixed text, or makes a
 * removal do nothing.
 */
#include "tools/mp4mux/own_file.h"

#include "platform/windows_sdk.h"
#include "tools/mp4mux/system_error_text.h"
#include "tools/mp4mux/wide_text.h"

#include <optional>

namespace orvelle {

OwnFileCreation CreateOwnFile(const std::string& path, std::string& problem)
{
    const std::optional<WideString> wide = Widen(path);
    if (!wide) {
        problem = "the name is not valid text";
        return OwnFileCreation::Failed;
    }
    // CREATE_NEW checks for the name and takes it in one step, so a file that appears meanwhile is
    // not overwritten. Share mode 0 shuts out other opens until the handle is closed.
    const HANDLE file =
        CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            return OwnFileCreation::NameTaken;
        }
        problem = SystemErrorText(error);
        return OwnFileCreation::Failed;
    }
    CloseHandle(file);
    return OwnFileCreation::Created;
}

bool MoveOwnFileOver(const std::string& own, const std::string& destination, std::string& problem)
{
    const std::optional<WideString> from = Widen(own);
    const std::optional<WideString> to = Widen(destination);
    if (!from || !to) {
        problem = "the name is not valid text";
        return false;
    }
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
    if (MoveFileExW(from->c_str(), to->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
        problem = SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

void RemoveOwnFile(const std::string& own)
{
    if (const std::optional<WideString> wide = Widen(own)) {
        DeleteFileW(wide->c_str());
    }
}

} // namespace orvelle
