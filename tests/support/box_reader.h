// A small MP4 box reader for round-trip tests: lists a file's top-level boxes
// without reading the media data, walks box trees, and reads big-endian
// fields. Anything that runs past its box throws std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::test {

struct Box {
    std::string type;                 // the four-character code
    uint64_t offset = 0;              // of the box header in the file
    uint64_t size = 0;                // header included
    uint32_t headerSize = 0;          // 8, or 16 with a 64-bit size
    std::span<const uint8_t> payload; // after the header; empty for boxes not loaded
};

// How a file may end: with its last box whole, or, for a file cut short, in
// part of a box header, which is left out as players leave it.
enum class FileEnd {
    Whole,
    CutShort
};

// The top-level boxes of the file, headers only (a box of size 0 runs to the
// end of the file).
std::vector<Box> TopLevelBoxes(const std::filesystem::path& path, FileEnd end = FileEnd::Whole);

// The first top-level box of a type read whole into `storage`, which its
// payload points into; the file may be cut short after it.
Box LoadTopLevelBox(const std::filesystem::path& path, std::string_view type, std::vector<uint8_t>& storage);

// The top-level box at `offset` read whole, likewise.
Box LoadTopLevelBoxAt(const std::filesystem::path& path, uint64_t offset, std::vector<uint8_t>& storage);

// A top-level box read whole, with the bytes it points into.
class LoadedBox {
public:
    LoadedBox(const std::filesystem::path& path, std::string_view type) : box(LoadTopLevelBox(path, type, storage)) {}
    LoadedBox(const LoadedBox&) = delete;
    LoadedBox& operator=(const LoadedBox&) = delete;

    const Box& operator*() const { return box; }
    const Box* operator->() const { return &box; }

private:
    std::vector<uint8_t> storage;
    Box box;
};

// The boxes inside `box`, skipping the fields that some boxes keep before
// their children (stsd, dref, avc1, hvc1, hev1, mp4a).
std::vector<Box> Children(const Box& box);

// The first box found along a path such as "trak/mdia/minf/stbl/stsz" below
// `root`; throws when there is none.
Box FindBox(const Box& root, std::string_view path);

// Every box along `path` below `root` (for "trak": each track).
std::vector<Box> FindBoxes(const Box& root, std::string_view path);

bool HasBox(const Box& root, std::string_view path);

// Reads big-endian fields in order.
class FieldReader {
public:
    explicit FieldReader(std::span<const uint8_t> bytes) : bytes(bytes) {}
    explicit FieldReader(const Box& box) : bytes(box.payload) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U24();
    uint32_t U32();
    uint64_t U64();
    std::string FourCc();
    std::span<const uint8_t> Bytes(size_t count);
    void Skip(size_t count);
    size_t Remaining() const { return bytes.size() - position; }
    size_t Position() const { return position; }

private:
    uint64_t Read(size_t count);

    std::span<const uint8_t> bytes;
    size_t position = 0;
};

} // namespace orvelle::test
