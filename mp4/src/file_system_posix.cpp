#include "mp4/src/file_device.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvelle::mp4 {
namespace {

class PosixFile final : public FileDevice {
public:
    PosixFile() = default;
    ~PosixFile() override { Close(); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // A file that is empty already (one the host made for the recording) is
    // not truncated: ext4 takes the truncation of a file for its replacement
    // and writes the whole recording back when it is closed, on the writer's
    // thread.
    bool Open(const char* utf8Path)
    {
        descriptor = open(utf8Path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            return false;
        }
        struct stat status {};
        return fstat(descriptor, &status) == 0 &&
               (!S_ISREG(status.st_mode) || status.st_size == 0 || ftruncate(descriptor, 0) == 0);
    }

    size_t WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override
    {
        size_t written = 0;
        while (written < bytes.size() && offset + written <= static_cast<uint64_t>(INT64_MAX)) {
            const ssize_t count = pwrite(descriptor, bytes.data() + written, bytes.size() - written,
                                         static_cast<off_t>(offset + written));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            written += static_cast<size_t>(count);
        }
        return written;
    }

    bool Truncate(uint64_t size) override
    {
        return size <= static_cast<uint64_t>(INT64_MAX) && ftruncate(descriptor, static_cast<off_t>(size)) == 0;
    }

    // A special file that cannot sync (EINVAL), such as /dev/null, has
    // nothing to wait for.
    bool Sync() override { return fdatasync(descriptor) == 0 || errno == EINVAL; }

    bool Close() override
    {
        if (descriptor < 0) {
            return true;
        }
        const bool closed = close(descriptor) == 0;
        descriptor = -1;
        return closed;
    }

private:
    int descriptor = -1;
};

} // namespace

std::unique_ptr<FileDevice> CreateFileDevice(const char* utf8Path)
{
    // Made before the file, so that no memory failure leaves an empty file.
    auto file = std::unique_ptr<PosixFile>(new (std::nothrow) PosixFile());
    if (!file || !file->Open(utf8Path)) {
        return nullptr;
    }
    return file;
}

} // namespace orvelle::mp4
