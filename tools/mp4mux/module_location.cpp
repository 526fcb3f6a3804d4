/*
 * Works out the path of the module to load without checking that a file is there. The environment
 * variable wins; otherwise the executable's file name is replaced by the module's.
 */
#include "tools/mp4mux/module_location.h"

#include "tools/mp4mux/wide_text.h"

#include <cstdlib>
#include <vector>

namespace orvelle {
namespace {

// The build names the module's file (ORVELLE_MUXER_MODULE_FILE) and puts a
// copy beside the executable.
constexpr const char* ModuleFileName = ORVELLE_MUXER_MODULE_FILE;

std::optional<WideString> ExecutablePath()
{
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        if (length < buffer.size()) {
            return WideString(buffer.data(), length);
        }
        // Cut short: try again with more room.
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

std::optional<WideString> MuxerModulePath()
{
    // An empty variable counts as unset. A value that cannot be widened gives null and does not
    // fall back to the executable's folder.
    if (const char* named = std::getenv(ModuleVariable); named != nullptr && named[0] != 0) {
        return Widen(named);
    }
    std::optional<WideString> executable = ExecutablePath();
    const std::optional<WideString> fileName = Widen(ModuleFileName);
    if (!executable || !fileName) {
        return std::nullopt;
    }
    // Keeps the folder with its separator: in C:\tools\mp4mux.exe the last one is at index 8, so 9
    // characters stay.
    const std::size_t separator = executable->find_last_of(OLESTR("/\\"));
    executable->resize(separator == WideString::npos ? 0 : separator + 1);
    return *executable + *fileName;
}

} // namespace orvelle
