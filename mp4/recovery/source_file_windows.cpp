/*
 * Opens a disk file through the Win32 calls and serves positioned reads from it. OpenSourceFile
 * converts the path to UTF-16, opens it, checks the handle and takes the size, then passes both to
 * a WindowsSourceFile, which owns the handle from there. SystemMessage turns the error code of a
 * failed open into text for the caller.
 */
#include "mp4/recovery/source_file.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

namespace orvelle::mp4 {
namespace {

class WindowsSourceFile final : public SourceFile {
public:
    WindowsSourceFile(HANDLE handle, uint64_t size) : handle(handle), size(size) {}
    ~WindowsSourceFile() override { CloseHandle(handle); }
    WindowsSourceFile(const WindowsSourceFile&) = delete;
    WindowsSourceFile& operator=(const WindowsSourceFile&) = delete;

    size_t ReadAt(uint64_t offset, std::span<uint8_t> bytes) override
    {
        // A request of 2.5 GiB is therefore read as 1, 1 and 0.5 GiB by the loop below.
        constexpr size_t LargestRead = size_t{1} << 30; // ReadFile counts in 32 bits
        size_t read = 0;
        while (read < bytes.size()) {
            const uint64_t position = offset + read;
            // The handle is opened without FILE_FLAG_OVERLAPPED, so ReadFile still waits for its
            // result; the structure only carries the position, split in two halves. Position
            // 0x123456789 gives Offset 0x23456789 and OffsetHigh 1.
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            const auto count = static_cast<DWORD>(std::min(bytes.size() - read, LargestRead));
            DWORD done = 0;
            // The end of the file may show as a failed call or as zero bytes read; either ends the
            // loop, and the bytes gathered so far are still returned.
            if (!ReadFile(handle, bytes.data() + read, count, &done, &at) || done == 0) {
                break;
            }
            read += done;
        }
        return read;
    }

    uint64_t Size() const override { return size; }

private:
    HANDLE handle;
    uint64_t size;
};

// The system's message for `error`, in UTF-8.
std::string SystemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer,
    // hence the cast; the system allocates the text and LocalFree below releases it.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.resize(static_cast<size_t>(std::max(bytes, 0)));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes, nullptr, nullptr);
    }
    LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

} // namespace

std::unique_ptr<SourceFile> OpenSourceFile(const char* utf8Path, std::string& problem)
{
    // The length -1 makes the count include the terminating zero, so "a" gives 2 and widePath ends
    // up terminated. Zero means the conversion failed.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, nullptr, 0);
    if (length <= 0) {
        problem = "the path is not valid UTF-8";
        return nullptr;
    }
    std::vector<wchar_t> widePath(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, widePath.data(), length);
    // Sharing for writing lets the open succeed while another program still has the file open to
    // write it.
    const HANDLE handle = CreateFileW(widePath.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        problem = SystemMessage(GetLastError());
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        problem = "is not a regular file";
        CloseHandle(handle);
        return nullptr;
    }
    std::unique_ptr<SourceFile> file(new (std::nothrow)
                                         WindowsSourceFile(handle, static_cast<uint64_t>(size.QuadPart)));
    // No object took over the handle, so it is closed here.
    if (!file) {
        CloseHandle(handle);
        problem = "out of memory";
    }
    return file;
}

} // namespace orvelle::mp4
