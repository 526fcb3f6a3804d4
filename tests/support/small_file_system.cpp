/*
 * Mounts a tmpfs of a given size on a new temporary folder and takes both away again. The
 * constructor does not throw on a failed step but leaves a text in problem, and mountPoint and
 * mounted record how far it got, which tells the destructor what to undo.
 */
#include "tests/support/small_file_system.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvelle::test {

SmallFileSystem::SmallFileSystem(uint64_t bytes)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvelle-small-fs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        problem = "cannot make a mount point: " + std::string(std::strerror(errno));
        return;
    }
    // Set before mounting, so the folder is removed even when the mount fails.
    mountPoint = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        problem = "cannot mount a small tmpfs (needs root): " + std::string(std::strerror(errno));
        return;
    }
    mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    if (mounted) {
        // Detaching works even while a file on it is still open.
        umount2(mountPoint.c_str(), MNT_DETACH);
    }
    if (!mountPoint.empty()) {
        std::error_code ignored;
        std::filesystem::remove(mountPoint, ignored);
    }
}

uint64_t SmallFileSystem::FreeBytes() const
{
    struct statvfs status {};
    if (statvfs(mountPoint.c_str(), &status) != 0) {
        return 0;
    }
    // f_bavail counts units of f_frsize: 256 units of 4096 bytes are 1048576 bytes.
    return static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
}

} // namespace orvelle::test
