// The file the library writes, by position: the few operations that differ
// between systems, each in one platform's source file. An interface so that
// tests can watch every write of a recording.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace orvelle::mp4 {

class FileDevice {
public:
    virtual ~FileDevice() = default;

    // Writes at `offset`; returns how many bytes reached the file, fewer
    // than given when it could not take them all (a full disk).
    virtual size_t WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;

    // Sets the file's length.
    virtual bool Truncate(uint64_t size) = 0;

    // Waits until what was written is on the device, not only with the system.
    virtual bool Sync() = 0;

    // Releases the file; false when the system reports a failure.
    virtual bool Close() = 0;
};

// Creates or empties the file at a UTF-8 path, for writing; null when it
// cannot.
std::unique_ptr<FileDevice> CreateFileDevice(const char* utf8Path);

} // namespace orvelle::mp4
