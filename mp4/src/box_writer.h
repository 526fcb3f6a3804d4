// Big-endian fields and box framing, in one place. Boxes and descriptors are
// opened as scopes whose sizes are back-patched when the scope ends, so a
// writer cannot leave a size wrong. Builds in memory; throws std::bad_alloc
// when memory runs out (the C API edge turns that into a failure).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::mp4 {

class BoxWriter {
public:
    // Ends its box or descriptor when it goes out of scope.
    class Scope {
    public:
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        friend class BoxWriter;
        enum class Kind {
            Box,
            Descriptor
        };
        Scope(BoxWriter& writer, size_t start, Kind kind) : writer(writer), start(start), kind(kind) {}

        BoxWriter& writer;
        size_t start;
        Kind kind;
    };

    [[nodiscard]] Scope Box(const char (&type)[5]);
    [[nodiscard]] Scope FullBox(const char (&type)[5], uint8_t version, uint32_t flags);
    // An object descriptor: tag, then its size in the four-byte form.
    [[nodiscard]] Scope Descriptor(uint8_t tag);

    void U8(uint8_t value);
    void U16(uint16_t value);
    void U24(uint32_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void FourCc(const char (&code)[5]);
    void Bytes(std::span<const uint8_t> bytes);
    void Zeros(size_t count);
    // A zero-terminated string.
    void Text(const char* text);
    // A 32-bit field whose value is known only after what follows it, such
    // as an entry count; returns where to fill it in.
    [[nodiscard]] size_t U32Placeholder();
    void FillU32(size_t position, uint32_t value) { PatchU32(position, value); }

    std::span<const uint8_t> Written() const { return bytes; }
    size_t Size() const { return bytes.size(); }
    // Starts again, keeping the memory for the next box.
    void Clear() { bytes.clear(); }

private:
    size_t BeginBox(const char (&type)[5]);
    void EndBox(size_t start);
    void EndDescriptor(size_t start);
    void PatchU32(size_t position, uint32_t value);

    std::vector<uint8_t> bytes;
};

// A box header on its own, for the headers written over others in place.
std::array<uint8_t, 8> BoxHeader(uint32_t size, const char (&type)[5]);

} // namespace orvelle::mp4
