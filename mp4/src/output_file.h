// The file being written: appends through an I/O buffer, plus the
// positioned writes that fill in headers behind them. It knows exactly how
// many of the appended bytes reached the file, so that after a failure the
// caller can cut the file at a point where everything before it is intact.
// Not thread-safe; one owner at a time.
#pragma once

#include "mp4/src/file_device.h"

#include <cstdint>
#include <memory>
#include <span>

namespace orvelle::mp4 {

class OutputFile {
public:
    // Null when the buffer cannot be allocated; the file is opened by Open,
    // so that a memory failure leaves no empty file behind.
    static std::unique_ptr<OutputFile> Allocate();

    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Open(std::unique_ptr<FileDevice> device);

    // Adds bytes at the end; false when bytes could not be written, after
    // which nothing more is appended until TruncateTo.
    bool Append(std::span<const uint8_t> bytes);

    // Hands the buffered bytes to the system.
    bool Flush();

    // Flushes, then waits until everything written is on the device.
    bool Sync();

    // Overwrites bytes that were already appended.
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);

    // Cuts the file to `size` bytes, dropping buffered bytes past it, and
    // clears a failure so that appending may start again from there.
    bool TruncateTo(uint64_t size);

    // Closes the file; false when its last bytes could not be written.
    bool Close();

    uint64_t End() const { return writtenEnd + buffered; }
    uint64_t WrittenEnd() const { return writtenEnd; }
    bool Failed() const { return failed; }

private:
    static constexpr size_t BufferSize = size_t{1} << 20;
    // Appends this large go to the file as they are, after what is buffered:
    // copying them into the buffer first would only add a pass over them.
    static constexpr size_t WriteThroughSize = size_t{64} << 10;

    explicit OutputFile(std::unique_ptr<uint8_t[]> buffer);
    bool WriteThrough(const uint8_t* bytes, size_t count);

    std::unique_ptr<FileDevice> device;
    std::unique_ptr<uint8_t[]> buffer;
    size_t buffered = 0;
    uint64_t writtenEnd = 0; // bytes of the appended stream known to be in the file
    bool failed = false;
};

} // namespace orvelle::mp4
