// Reading what a box says: big-endian fields in order from its bytes, and
// the boxes inside it. Nothing reads past the bytes given: a field that
// would sets the reader's failure and reads as zero, so that a parser asks
// once, at the end, whether what it read was there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvelle::mp4 {

class FieldReader {
public:
    explicit FieldReader(std::span<const uint8_t> bytes) : bytes(bytes) {}

    uint8_t U8();
    uint16_t U16();
    uint32_t U24();
    uint32_t U32();
    uint64_t U64();
    // A version 1 field in 64 bits, else in 32.
    uint64_t Sized(bool wide) { return wide ? U64() : U32(); }
    std::span<const uint8_t> Bytes(size_t count);
    void Skip(size_t count);

    size_t Remaining() const { return bytes.size() - position; }
    bool Failed() const { return failed; }

private:
    uint64_t Read(size_t count);

    std::span<const uint8_t> bytes;
    size_t position = 0;
    bool failed = false;
};

struct BoxView {
    std::string_view type;            // the four-character code
    std::span<const uint8_t> payload; // after the header
};

// The boxes inside `bytes`, in order, up to the first that does not fit.
std::vector<BoxView> ChildBoxes(std::span<const uint8_t> bytes);

// The first box inside `bytes` along `path` ("mdia/minf/stbl").
std::optional<BoxView> FindBox(std::span<const uint8_t> bytes, std::string_view path);

} // namespace orvelle::mp4
