#include "tools/mp4mux/input_file.h"

#include "platform/windows_sdk.h"
#include "tools/mp4mux/system_error_text.h"
#include "tools/mp4mux/wide_text.h"

#include <algorithm>
#include <optional>

namespace orvelle {
namespace {

// How often a reader waiting on a pipe looks again, in milliseconds.
constexpr DWORD PipePollInterval = 10;

} // namespace

// A pipe is read only once PeekNamedPipe finds data in it, so that a reader
// waiting for data can be cancelled; files are read straight away.
struct InputFile::System {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool ownHandle = false;
    bool isPipe = false;

    ~System()
    {
        if (ownHandle) {
            CloseHandle(handle);
        }
    }
};

bool IsBehindStandardInput(const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION input{};
    if (GetFileInformationByHandle(GetStdHandle(STD_INPUT_HANDLE), &input) == FALSE) {
        return false; // a console or a pipe: no file of a name
    }
    const std::optional<WideString> wide = Widen(path);
    if (!wide) {
        return false;
    }
    // Opened to be looked at only; a folder too.
    const HANDLE named = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool same = GetFileInformationByHandle(named, &information) != FALSE &&
                      information.dwVolumeSerialNumber == input.dwVolumeSerialNumber &&
                      information.nFileIndexHigh == input.nFileIndexHigh &&
                      information.nFileIndexLow == input.nFileIndexLow;
    CloseHandle(named);
    return same;
}

InputFile::InputFile() : system(std::make_unique<System>()) {}

InputFile::~InputFile() = default;

bool InputFile::Open(const std::string& path, std::string& problem)
{
    if (path == StandardInputName) {
        system->handle = GetStdHandle(STD_INPUT_HANDLE);
    } else {
        const std::optional<WideString> wide = Widen(path);
        if (!wide) {
            problem = "the name is not valid text";
            return false;
        }
        const DWORD attributes = GetFileAttributesW(wide->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            problem = "is a directory";
            return false;
        }
        system->handle = CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        system->ownHandle = system->handle != INVALID_HANDLE_VALUE;
    }
    if (system->handle == INVALID_HANDLE_VALUE || system->handle == nullptr) {
        problem = SystemErrorText(GetLastError());
        return false;
    }
    const DWORD type = GetFileType(system->handle);
    system->isPipe = type == FILE_TYPE_PIPE;
    LARGE_INTEGER length{};
    size = type == FILE_TYPE_DISK && GetFileSizeEx(system->handle, &length) != FALSE
               ? static_cast<uint64_t>(length.QuadPart)
               : 0;
    return true;
}

std::optional<size_t> InputFile::Read(std::span<uint8_t> destination)
{
    DWORD wanted = static_cast<DWORD>(std::min<size_t>(destination.size(), 1u << 30));
    bool waiting = false;
    for (;;) {
        if (Cancelled()) {
            return Waited(waiting, 0);
        }
        if (!system->isPipe) {
            break;
        }
        DWORD available = 0;
        if (PeekNamedPipe(system->handle, nullptr, 0, nullptr, &available, nullptr) == FALSE) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                return Waited(waiting, 0); // the writer has gone: what it wrote has all been read
            }
            // A pipe that cannot be looked into is read as it comes, beyond a cancel's reach.
            system->isPipe = false;
            break;
        }
        if (available > 0) {
            wanted = std::min(wanted, available);
            break;
        }
        if (!waiting) {
            ReportWaiting(true);
            waiting = true;
        }
        Sleep(PipePollInterval);
    }
    DWORD read = 0;
    if (ReadFile(system->handle, destination.data(), wanted, &read, nullptr) == FALSE) {
        return Waited(waiting, GetLastError() == ERROR_BROKEN_PIPE ? std::optional<size_t>(0) : std::nullopt);
    }
    return Waited(waiting, read);
}

std::optional<size_t> InputFile::Waited(bool waiting, std::optional<size_t> result)
{
    if (waiting) {
        ReportWaiting(false);
    }
    return result;
}

// The reader looks at the flag between its looks into the pipe.
void InputFile::WakeReader() {}

} // namespace orvelle
