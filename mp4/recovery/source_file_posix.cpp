/*
 * Opens a regular file through POSIX calls and serves positioned reads from it. OpenSourceFile
 * checks the new descriptor with fstat, then hands it, with the size found at that moment, to a
 * PosixSourceFile whose destructor closes it. Reads go through pread, which leaves the
 * descriptor's own file position alone, so they may come in any order.
 */
#include "mp4/recovery/source_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelle::mp4 {
namespace {

class PosixSourceFile final : public SourceFile {
public:
    PosixSourceFile(int descriptor, uint64_t size) : descriptor(descriptor), size(size) {}
    ~PosixSourceFile() override { close(descriptor); }
    // A copy would close the same descriptor a second time.
    PosixSourceFile(const PosixSourceFile&) = delete;
    PosixSourceFile& operator=(const PosixSourceFile&) = delete;

    size_t ReadAt(uint64_t offset, std::span<uint8_t> bytes) override
    {
        size_t read = 0;
        // Past INT64_MAX the cast to off_t would turn negative, so the loop stops there with what
        // it has.
        while (read < bytes.size() && offset + read <= static_cast<uint64_t>(INT64_MAX)) {
            const ssize_t count =
                pread(descriptor, bytes.data() + read, bytes.size() - read, static_cast<off_t>(offset + read));
            // A signal interrupted the call before it read anything: the same range is tried
            // again.
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            read += static_cast<size_t>(count);
        }
        return read;
    }

    uint64_t Size() const override { return size; }

private:
    int descriptor;
    uint64_t size;
};

} // namespace

std::unique_ptr<SourceFile> OpenSourceFile(const char* utf8Path, std::string& problem)
{
    const int descriptor = open(utf8Path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        problem = std::strerror(errno);
        return nullptr;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode) ? "is a folder" : "is not a regular file";
        close(descriptor);
        return nullptr;
    }
    // When the allocation fails the constructor never runs, so no destructor will close the
    // descriptor and the branch below must.
    std::unique_ptr<SourceFile> file(new (std::nothrow)
                                         PosixSourceFile(descriptor, static_cast<uint64_t>(status.st_size)));
    if (!file) {
        close(descriptor);
        problem = "out of memory";
    }
    return file;
}

} // namespace orvelle::mp4
