#include "mp4/src/file_device.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

namespace orvelle::mp4 {
namespace {

class WindowsFile final : public FileDevice {
public:
    WindowsFile() = default;
    ~WindowsFile() override { Close(); }
    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;

    // The muxer hands us UTF-8 and the narrow API reads the ANSI code page,
    // so go through the wide form.
    bool Open(const char* utf8Path)
    {
        const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, nullptr, 0);
        if (length <= 0) {
            return false;
        }
        std::vector<wchar_t> widePath(static_cast<size_t>(length));
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, widePath.data(), length) != length) {
            return false;
        }
        // Readers may open the recording while it grows.
        handle = CreateFileW(widePath.data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    }

    size_t WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override
    {
        constexpr size_t LargestWrite = size_t{1} << 30; // WriteFile counts in 32 bits
        size_t written = 0;
        while (written < bytes.size()) {
            const uint64_t position = offset + written;
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            const auto count = static_cast<DWORD>(std::min(bytes.size() - written, LargestWrite));
            DWORD done = 0;
            if (!WriteFile(handle, bytes.data() + written, count, &done, &at) || done == 0) {
                break;
            }
            written += done;
        }
        return written;
    }

    bool Truncate(uint64_t size) override
    {
        LARGE_INTEGER position{};
        position.QuadPart = static_cast<LONGLONG>(size);
        return size <= static_cast<uint64_t>(INT64_MAX) && SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) &&
               SetEndOfFile(handle);
    }

    // A device that cannot flush, such as NUL, has nothing to wait for.
    bool Sync() override { return FlushFileBuffers(handle) != 0 || GetLastError() == ERROR_INVALID_FUNCTION; }

    bool Close() override
    {
        if (handle == INVALID_HANDLE_VALUE) {
            return true;
        }
        const bool closed = CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<FileDevice> CreateFileDevice(const char* utf8Path)
{
    // Made before the file, so that no memory failure leaves an empty file.
    auto file = std::unique_ptr<WindowsFile>(new (std::nothrow) WindowsFile());
    if (!file || !file->Open(utf8Path)) {
        return nullptr;
    }
    return file;
}

} // namespace orvelle::mp4
