// Where the readers' bytes come from: a file read front to back, or memory
// (tests and the fuzz target). Sources are used from one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace orvelle {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Fills the front of `destination` with the next bytes of the stream and
    // returns how many: 0 at the end of the stream, nullopt when reading failed.
    virtual std::optional<size_t> Read(std::span<uint8_t> destination) = 0;
};

// A file read without a buffer of the C library's in between: each Read goes
// straight into the caller's block.
class FileByteSource final : public ByteSource {
public:
    FileByteSource() = default;
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    // False with `problem` set (the system's reason) when the file cannot be
    // opened. A file opened before is closed first; reading without an open
    // file fails.
    bool Open(const std::string& path, std::string& problem);
    // The file's size when it was opened, for progress; 0 when unknown.
    uint64_t Size() const { return size; }

    std::optional<size_t> Read(std::span<uint8_t> destination) override;

private:
    std::FILE* file = nullptr;
    uint64_t size = 0;
};

// Bytes already in memory, handed out in pieces of at most `chunkBytes` so
// that callers see the short reads a pipe or a slow disk gives.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const uint8_t> bytes, size_t chunkBytes = SIZE_MAX);

    std::optional<size_t> Read(std::span<uint8_t> destination) override;

private:
    std::span<const uint8_t> remaining;
    size_t chunkBytes;
};

} // namespace orvelle
