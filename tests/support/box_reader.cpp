/*
 * Reads MP4 boxes in two stages: a scan that seeks from header to header on disk, then a load of
 * one chosen box into storage the caller owns. Both stages take each header through ReadHeader,
 * which checks the size against the room left before anything uses it. Path searches open a loaded
 * box one level at a time through Children. Payloads are views, so the storage must outlive the
 * boxes and stay unchanged while they are in use.
 */
#include "tests/support/box_reader.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>

namespace orvelle::test {
namespace {

// The caller has already checked that `count` bytes exist. At most 8 fit; with more, the first
// bytes would be shifted out. 00 00 01 02 gives 258.
uint64_t BigEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Fields that come before the child boxes: entry counts, sample entry fields.
size_t FieldsBeforeChildren(std::string_view type)
{
    if (type == "stsd" || type == "dref") {
        return 8; // version and flags, entry count
    }
    if (type == "avc1" || type == "hvc1" || type == "hev1") {
        return 78; // visual sample entry
    }
    if (type == "mp4a") {
        return 28; // audio sample entry
    }
    // Any other type is taken to hold boxes from its first payload byte, so Children on a leaf
    // such as stsz would read its fields as box headers.
    return 0;
}

// Reads a box header from the `available` bytes at `header`; `room` is what
// is left of the parent (or the file) from the header on.
Box ReadHeader(const uint8_t* header, size_t available, uint64_t room, uint64_t fileOffset)
{
    if (available < 8) {
        throw std::runtime_error("box header cut short at offset " + std::to_string(fileOffset));
    }
    Box box;
    box.offset = fileOffset;
    box.size = BigEndian(header, 4);
    box.type.assign(reinterpret_cast<const char*>(header + 4), 4);
    box.headerSize = 8;
    // A 32-bit size of 1 says that the real size is in the 8 bytes after the type.
    if (box.size == 1) {
        if (available < 16) {
            throw std::runtime_error("64-bit box size cut short in " + box.type);
        }
        box.size = BigEndian(header + 8, 8);
        box.headerSize = 16;
    } else if (box.size == 0) {
        // Size 0 is replaced by the room left, so no caller sees a 0 and a walk that adds up sizes
        // moves on.
        box.size = room;
    }
    // The lower bound keeps size minus headerSize from wrapping in ParseBox: a size of 4 with an
    // 8-byte header stops here. The upper bound keeps the payload inside its parent.
    if (box.size < box.headerSize || box.size > room) {
        throw std::runtime_error("box " + box.type + " at offset " + std::to_string(fileOffset) +
                                 " runs past its parent");
    }
    return box;
}

Box ParseBox(std::span<const uint8_t> bytes, size_t offset, uint64_t fileOffset)
{
    // `offset` must not lie past the end of `bytes`, or this wraps. It counts within `bytes`,
    // while `fileOffset` is the same place in the file.
    const size_t room = bytes.size() - offset;
    Box box = ReadHeader(bytes.data() + offset, std::min<size_t>(room, 16), room, fileOffset);
    box.payload = bytes.subspan(offset + box.headerSize, static_cast<size_t>(box.size) - box.headerSize);
    return box;
}

// "trak/mdia" gives two parts, and a slash at the end adds none. An empty path gives no parts,
// which makes Collect return the root itself. The parts are views into `path`.
std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return parts;
}

// Goes depth first in file order, so the first box found is the earliest in the file. Only boxes
// that match their part of the path are opened; their siblings may be leaves.
void Collect(const Box& box, const std::vector<std::string_view>& parts, size_t depth, std::vector<Box>& found)
{
    if (depth == parts.size()) {
        found.push_back(box);
        return;
    }
    for (const Box& child : Children(box)) {
        if (child.type == parts[depth]) {
            Collect(child, parts, depth + 1, found);
        }
    }
}

} // namespace

std::vector<Box> TopLevelBoxes(const std::filesystem::path& path, FileEnd end)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const uint64_t fileSize = std::filesystem::file_size(path);
    std::vector<Box> boxes;
    uint64_t offset = 0;
    while (offset < fileSize) {
        std::array<uint8_t, 16> header{};
        // The last box may be shorter than 16 bytes, and asking for more than is left would make
        // the read fail.
        const size_t available = static_cast<size_t>(std::min<uint64_t>(header.size(), fileSize - offset));
        // Only a tail of 1 to 7 bytes is let go here. A whole header whose box runs past the end
        // of the file still throws in either mode.
        if (end == FileEnd::CutShort && available < 8) {
            break;
        }
        file.seekg(static_cast<std::streamoff>(offset));
        file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(available));
        if (!file) {
            throw std::runtime_error("cannot read " + path.string());
        }
        Box box = ReadHeader(header.data(), available, fileSize - offset, offset);
        boxes.push_back(box);
        // ReadHeader has kept the size between 8 and the bytes left, so the loop moves on and
        // cannot pass fileSize.
        offset += box.size;
    }
    return boxes;
}

namespace {

// Resizing `storage` invalidates the payload of any box loaded into it before, so boxes needed
// together need separate storage.
Box LoadBox(const std::filesystem::path& path, const Box& box, std::vector<uint8_t>& storage)
{
    storage.resize(static_cast<size_t>(box.size));
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(box.offset));
    file.read(reinterpret_cast<char*>(storage.data()), static_cast<std::streamsize>(storage.size()));
    // This also catches a file that did not open, since reading from it fails too.
    if (!file) {
        throw std::runtime_error("cannot read box " + box.type + " of " + path.string());
    }
    // Parses the header again from memory. A box of size 0 comes out the same, because the storage
    // is exactly as long as the size found in the scan.
    return ParseBox(storage, 0, box.offset);
}

} // namespace

Box LoadTopLevelBox(const std::filesystem::path& path, std::string_view type, std::vector<uint8_t>& storage)
{
    for (const Box& box : TopLevelBoxes(path, FileEnd::CutShort)) {
        if (box.type == type) {
            return LoadBox(path, box, storage);
        }
    }
    throw std::runtime_error(path.string() + " has no top-level " + std::string(type) + " box");
}

// `offset` must be the exact start of a top-level box; one inside a box matches nothing and
// throws.
Box LoadTopLevelBoxAt(const std::filesystem::path& path, uint64_t offset, std::vector<uint8_t>& storage)
{
    for (const Box& box : TopLevelBoxes(path, FileEnd::CutShort)) {
        if (box.offset == offset) {
            return LoadBox(path, box, storage);
        }
    }
    throw std::runtime_error(path.string() + " has no top-level box at offset " + std::to_string(offset));
}

std::vector<Box> Children(const Box& box)
{
    const size_t skip = FieldsBeforeChildren(box.type);
    // subspan needs `skip` to be within the payload, so this check comes first.
    if (box.payload.size() < skip) {
        throw std::runtime_error("box " + box.type + " too short for its fields");
    }
    std::vector<Box> children;
    const std::span<const uint8_t> inner = box.payload.subspan(skip);
    // Child offsets count from the start of the file: an stsd at 1000 with an 8-byte header has
    // its first child at 1016.
    const uint64_t innerOffset = box.offset + box.headerSize + skip;
    size_t offset = 0;
    // The children must fill the payload exactly; a few bytes left over throw as a header cut
    // short.
    while (offset < inner.size()) {
        Box child = ParseBox(inner, offset, innerOffset + offset);
        offset += static_cast<size_t>(child.size);
        children.push_back(std::move(child));
    }
    return children;
}

std::vector<Box> FindBoxes(const Box& root, std::string_view path)
{
    std::vector<Box> found;
    Collect(root, SplitPath(path), 0, found);
    return found;
}

// The box returned is a copy, but its payload still points into the storage behind `root`.
Box FindBox(const Box& root, std::string_view path)
{
    std::vector<Box> found = FindBoxes(root, path);
    if (found.empty()) {
        throw std::runtime_error("no box " + std::string(path) + " in " + root.type);
    }
    return found.front();
}

// False means that the path is absent; a malformed box met on the way still throws.
bool HasBox(const Box& root, std::string_view path)
{
    return !FindBoxes(root, path).empty();
}

// The check comes before the move, so a failed read leaves the position where it was. `count` is
// at most 8, as in BigEndian.
uint64_t FieldReader::Read(size_t count)
{
    if (Remaining() < count) {
        throw std::runtime_error("field read past the end of the box");
    }
    const uint64_t value = BigEndian(bytes.data() + position, count);
    position += count;
    return value;
}

uint8_t FieldReader::U8()
{
    return static_cast<uint8_t>(Read(1));
}
uint16_t FieldReader::U16()
{
    return static_cast<uint16_t>(Read(2));
}
uint32_t FieldReader::U24()
{
    return static_cast<uint32_t>(Read(3));
}
uint32_t FieldReader::U32()
{
    return static_cast<uint32_t>(Read(4));
}
uint64_t FieldReader::U64()
{
    return Read(8);
}

std::string FieldReader::FourCc()
{
    const std::span<const uint8_t> code = Bytes(4);
    return std::string(code.begin(), code.end());
}

std::span<const uint8_t> FieldReader::Bytes(size_t count)
{
    if (Remaining() < count) {
        throw std::runtime_error("field read past the end of the box");
    }
    const std::span<const uint8_t> field = bytes.subspan(position, count);
    position += count;
    return field;
}

void FieldReader::Skip(size_t count)
{
    // Goes through Bytes for its bounds check and its move; the view it returns is not needed.
    Bytes(count);
}

} // namespace orvelle::test
