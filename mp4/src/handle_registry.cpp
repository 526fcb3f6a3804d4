/*
 * Keeps the addresses of the open files in one process-wide set behind a mutex; registering moves
 * a file's ownership into its handle, and unregistering moves it back into a unique_ptr.
 */
#include "mp4/src/handle_registry.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace orvelle::mp4 {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_set<const void*> open;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

MP4FileHandle RegisterFile(std::unique_ptr<Mp4File> file)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    try {
        registry.open.insert(file.get());
    } catch (const std::bad_alloc&) {
        // `file` was not released yet, so it still owns the object and destroys it on return.
        return MP4_INVALID_FILE_HANDLE;
    }
    return file.release();
}

Mp4File* FindFile(MP4FileHandle handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.open.count(handle) != 0 ? static_cast<Mp4File*>(handle) : nullptr;
}

std::unique_ptr<Mp4File> UnregisterFile(MP4FileHandle handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Erasing under the lock lets one of two competing closes take ownership.
    if (registry.open.erase(handle) == 0) {
        return nullptr;
    }
    return std::unique_ptr<Mp4File>(static_cast<Mp4File*>(handle));
}

} // namespace orvelle::mp4
