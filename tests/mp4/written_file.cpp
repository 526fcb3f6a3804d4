/*
 * Records an MP4 file through a device that logs its operations, and rebuilds from that log the
 * bytes on disk at a chosen moment. The handle works with the ordinary mp4v2 calls, which fill the
 * log as they write. A test can then search the log for the write that makes a box visible and
 * replay up to that point or into the middle of it. The device keeps a reference to the log, so
 * the log must outlive the handle.
 */
#include "tests/mp4/written_file.h"

#include "mp4/src/handle_registry.h"
#include "mp4/src/mp4_file.h"

#include <algorithm>

namespace orvelle::test {

MP4FileHandle CreateLoggedFile(const std::filesystem::path& path, uint32_t flags, std::vector<FileOperation>& log,
                               std::chrono::steady_clock::time_point (*now)())
{
    std::unique_ptr<mp4::FileDevice> file = mp4::CreateFileDevice(path.string().c_str());
    if (!file) {
        return MP4_INVALID_FILE_HANDLE;
    }
    std::unique_ptr<mp4::Mp4File> recording =
        mp4::Mp4File::Create(std::make_unique<LoggingDevice>(std::move(file), log), flags, now);
    return recording ? mp4::RegisterFile(std::move(recording)) : MP4_INVALID_FILE_HANDLE;
}

// Matches only a header written by itself as exactly 8 bytes: a 4-byte size, then the type. A
// header written together with other data is not found.
bool Shows(const FileOperation& operation, std::string_view type, uint64_t from)
{
    return operation.kind == FileOperation::Kind::Write && operation.bytes.size() == 8 && operation.offset >= from &&
           std::string_view(reinterpret_cast<const char*>(operation.bytes.data()) + 4, 4) == type;
}

std::vector<uint8_t> FileAfter(const std::vector<FileOperation>& log, size_t operations, size_t partial)
{
    std::vector<uint8_t> bytes;
    const auto write = [&bytes](const FileOperation& operation, size_t count) {
        const auto end = static_cast<size_t>(operation.offset) + count;
        // Grows the file but never shrinks it; a gap before the offset fills with zeros.
        bytes.resize(std::max(bytes.size(), end));
        std::copy(operation.bytes.begin(), operation.bytes.begin() + static_cast<long>(count),
                  bytes.begin() + static_cast<long>(operation.offset));
    };
    for (size_t i = 0; i < operations && i < log.size(); ++i) {
        const FileOperation& operation = log[i];
        if (operation.kind == FileOperation::Kind::Write) {
            write(operation, operation.bytes.size());
        } else if (operation.kind == FileOperation::Kind::Truncate) {
            bytes.resize(static_cast<size_t>(operation.offset));
        }
    }
    // Only a write can be cut short. When the next operation is a truncation or a sync, partial
    // has no effect.
    if (operations < log.size() && log[operations].kind == FileOperation::Kind::Write) {
        write(log[operations], std::min(partial, log[operations].bytes.size()));
    }
    return bytes;
}

} // namespace orvelle::test
