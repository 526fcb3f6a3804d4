/*
 * Decodes big-endian integers and walks nested boxes over bytes the caller owns, without copying
 * payloads. The integer reads share Read, and Skip goes through Bytes; both advance one position
 * and set one failure flag. ChildBoxes parses each header with a fresh reader, and FindBox calls
 * itself on the matching child's payload. The views handed back point into the caller's bytes and
 * must not outlive them.
 */
#include "mp4/recovery/box_fields.h"

namespace orvelle::mp4 {
namespace {

constexpr uint64_t LargeSizeFollows = 1;
constexpr uint64_t ToTheEnd = 0;

} // namespace

uint64_t FieldReader::Read(size_t count)
{
    // The failure sticks: after a U32 with 3 bytes left, a following U8 fails too instead of
    // reading from a misplaced position.
    if (failed || Remaining() < count) {
        failed = true;
        return 0;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = value << 8 | bytes[position + i];
    }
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

std::span<const uint8_t> FieldReader::Bytes(size_t count)
{
    if (failed || Remaining() < count) {
        failed = true;
        return {};
    }
    const std::span<const uint8_t> read = bytes.subspan(position, count);
    position += count;
    return read;
}

void FieldReader::Skip(size_t count)
{
    Bytes(count);
}

std::vector<BoxView> ChildBoxes(std::span<const uint8_t> bytes)
{
    std::vector<BoxView> boxes;
    size_t at = 0;
    while (bytes.size() - at >= 8) {
        FieldReader header(bytes.subspan(at));
        uint64_t size = header.U32();
        const std::span<const uint8_t> type = header.Bytes(4);
        uint64_t headerSize = 8;
        if (size == LargeSizeFollows) {
            size = header.U64();
            headerSize = 16;
        } else if (size == ToTheEnd) {
            size = bytes.size() - at;
        }
        // A size below its own header would make the payload length wrap, or leave the loop
        // without progress.
        if (header.Failed() || size < headerSize || size > bytes.size() - at) {
            break;
        }
        boxes.push_back({std::string_view(reinterpret_cast<const char*>(type.data()), 4),
                         bytes.subspan(at + headerSize, static_cast<size_t>(size - headerSize))});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

std::optional<BoxView> FindBox(std::span<const uint8_t> bytes, std::string_view path)
{
    const size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    for (const BoxView& box : ChildBoxes(bytes)) {
        if (box.type == first) {
            // Descends into the first match alone; a later sibling of the same type is not tried
            // if the rest of the path is missing.
            return slash == std::string_view::npos ? std::optional<BoxView>(box)
                                                   : FindBox(box.payload, path.substr(slash + 1));
        }
    }
    return std::nullopt;
}

} // namespace orvelle::mp4
