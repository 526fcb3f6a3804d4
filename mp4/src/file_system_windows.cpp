#include "mp4/src/file_system.h"

#include <io.h>
#include <windows.h>

#include <vector>

namespace orvelle::mp4 {

// The narrow fopen reads the path in the ANSI code page; the muxer hands us
// UTF-8, so go through the wide form.
std::FILE* CreateForWriting(const char* utf8Path)
{
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, nullptr, 0);
    if (length <= 0) {
        return nullptr;
    }
    std::vector<wchar_t> widePath(static_cast<size_t>(length));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path, -1, widePath.data(), length) != length) {
        return nullptr;
    }
    return _wfopen(widePath.data(), L"wb");
}

bool SeekTo(std::FILE* file, uint64_t offset)
{
    return offset <= static_cast<uint64_t>(INT64_MAX) && _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool TruncateFile(std::FILE* file, uint64_t size)
{
    return size <= static_cast<uint64_t>(INT64_MAX) && _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0;
}

} // namespace orvelle::mp4
