// A recording whose every file operation is kept, so that a test can rebuild
// the file as a crash at any moment would have left it: after any number of
// operations, with any part of the next write.
#pragma once

#include "mp4/src/file_device.h"

#include <mp4v2/mp4v2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::test {

struct FileOperation {
    enum class Kind {
        Write,
        Truncate,
        Sync
    };
    Kind kind = Kind::Write;
    uint64_t offset = 0; // where a write goes; the length a truncation leaves
    std::vector<uint8_t> bytes;
};

// Passes every operation on to the real file and keeps it in `log`.
class LoggingDevice final : public mp4::FileDevice {
public:
    LoggingDevice(std::unique_ptr<mp4::FileDevice> file, std::vector<FileOperation>& log)
        : file(std::move(file)), log(log)
    {}

    size_t WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override
    {
        const size_t written = file->WriteAt(offset, bytes);
        log.push_back({FileOperation::Kind::Write, offset, {bytes.begin(), bytes.begin() + written}});
        return written;
    }

    bool Truncate(uint64_t size) override
    {
        log.push_back({FileOperation::Kind::Truncate, size, {}});
        return file->Truncate(size);
    }

    bool Sync() override
    {
        log.push_back({FileOperation::Kind::Sync, 0, {}});
        return file->Sync();
    }

    bool Close() override { return file->Close(); }

private:
    std::unique_ptr<mp4::FileDevice> file;
    std::vector<FileOperation>& log;
};

// A write that shows a box: its 8-byte header, of `type`, at `from` or after.
bool Shows(const FileOperation& operation, std::string_view type, uint64_t from = 0);

// How many operations of `log` come up to and with the one that shows the
// `count`-th box of `type`; 0 when fewer are shown.
size_t OperationsThroughShown(const std::vector<FileOperation>& log, std::string_view type, size_t count);

// Opens `path` for a recording whose operations go to `log`; the clock
// reads `now` (a test's own time, so that syncs come when it says).
MP4FileHandle CreateLoggedFile(const std::filesystem::path& path, uint32_t flags, std::vector<FileOperation>& log,
                               std::chrono::steady_clock::time_point (*now)() = std::chrono::steady_clock::now);

// The file after the first `operations` operations of `log` and the first
// `partial` bytes of the write after them.
std::vector<uint8_t> FileAfter(const std::vector<FileOperation>& log, size_t operations, size_t partial);

// What the device may hold after a power cut between two syncs of the log
// (or before the first, or after the last): the file as it stood at the
// earlier sync, with some of the pages (4 KiB) written since; pages are
// written back whole, each at its own time, and a length may reach the
// device before the pages it covers.
struct PowerCutState {
    std::string name;
    size_t durable = 0;   // the operations before this one were on the device
    size_t writtenTo = 0; // the operations before this one had been made, at most
    std::vector<uint8_t> bytes;
};

// For each stretch between syncs: every page written since; each page
// written in place alone, and all but it; the first and last new pages
// alone, and all but them; the new length with its new pages still zero;
// the file cut at a page after what was there, halfway, and a page before
// its new end.
std::vector<PowerCutState> PowerCutStates(const std::vector<FileOperation>& log);

} // namespace orvelle::test
