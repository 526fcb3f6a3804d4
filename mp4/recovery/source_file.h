// The partial file being recovered, read by position: the few operations
// that differ between systems, each in one platform's source file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orvelle::mp4 {

class SourceFile {
public:
    virtual ~SourceFile() = default;

    // Reads up to `bytes.size()` bytes at `offset`; how many were read
    // (fewer at the end of the file or on an error).
    virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> bytes) = 0;

    virtual uint64_t Size() const = 0;
};

// Opens the file at a UTF-8 path for reading (others may still write it);
// null with `problem` set to the system's reason when it cannot.
std::unique_ptr<SourceFile> OpenSourceFile(const char* utf8Path, std::string& problem);

} // namespace orvelle::mp4
