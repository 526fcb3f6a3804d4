#include "mp4/src/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvelle::mp4 {

// A file that is empty already (one the host made for the recording) is not
// truncated: ext4 takes the truncation of a file for its replacement and
// writes the whole recording back when it is closed, on the writer's thread.
std::FILE* CreateForWriting(const char* utf8Path)
{
    const int descriptor = open(utf8Path, O_WRONLY | O_CREAT, 0666);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    const bool emptied = fstat(descriptor, &status) == 0 &&
                         (!S_ISREG(status.st_mode) || status.st_size == 0 || ftruncate(descriptor, 0) == 0);
    std::FILE* file = emptied ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
        close(descriptor);
    }
    return file;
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
