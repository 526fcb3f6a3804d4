#include "mp4/src/file_system.h"

#include <sys/types.h>
#include <unistd.h>

namespace orvelle::mp4 {

std::FILE* CreateForWriting(const char* utf8Path)
{
    return std::fopen(utf8Path, "wb");
}

bool SeekTo(std::FILE* file, uint64_t offset)
{
    return offset <= static_cast<uint64_t>(INT64_MAX) && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool TruncateFile(std::FILE* file, uint64_t size)
{
    return size <= static_cast<uint64_t>(INT64_MAX) && ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

} // namespace orvelle::mp4
