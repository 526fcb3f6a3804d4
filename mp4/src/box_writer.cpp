#include "mp4/src/box_writer.h"

#include <cstring>

namespace orvelle::mp4 {

BoxWriter::Scope::~Scope()
{
    if (kind == Kind::Box) {
        writer.EndBox(start);
    } else {
        writer.EndDescriptor(start);
    }
}

size_t BoxWriter::BeginBox(const char (&type)[5])
{
    const size_t start = bytes.size();
    U32(0);       // size, patched at the end of the scope
    FourCc(type); // type
    return start;
}

BoxWriter::Scope BoxWriter::Box(const char (&type)[5])
{
    return Scope(*this, BeginBox(type), Scope::Kind::Box);
}

BoxWriter::Scope BoxWriter::FullBox(const char (&type)[5], uint8_t version, uint32_t flags)
{
    const size_t start = BeginBox(type);
    U8(version); // version
    U24(flags);  // flags
    return Scope(*this, start, Scope::Kind::Box);
}

BoxWriter::Scope BoxWriter::Descriptor(uint8_t tag)
{
    U8(tag); // tag
    const size_t start = bytes.size();
    U32(0); // size, patched at the end of the scope
    return Scope(*this, start, Scope::Kind::Descriptor);
}

void BoxWriter::EndBox(size_t start)
{
    const size_t size = bytes.size() - start;
    // No box we build in memory comes near 4 GiB; the media data's header is
    // written separately.
    PatchU32(start, static_cast<uint32_t>(size));
}

void BoxWriter::EndDescriptor(size_t start)
{
    // The size in the expandable form: seven bits per byte, high bit set on
    // every byte but the last, always four bytes here.
    const size_t size = bytes.size() - start - 4;
    bytes[start] = static_cast<uint8_t>(0x80 | ((size >> 21) & 0x7F));
    bytes[start + 1] = static_cast<uint8_t>(0x80 | ((size >> 14) & 0x7F));
    bytes[start + 2] = static_cast<uint8_t>(0x80 | ((size >> 7) & 0x7F));
    bytes[start + 3] = static_cast<uint8_t>(size & 0x7F);
}

void BoxWriter::PatchU32(size_t position, uint32_t value)
{
    bytes[position] = static_cast<uint8_t>(value >> 24);
    bytes[position + 1] = static_cast<uint8_t>(value >> 16);
    bytes[position + 2] = static_cast<uint8_t>(value >> 8);
    bytes[position + 3] = static_cast<uint8_t>(value);
}

size_t BoxWriter::U32Placeholder()
{
    const size_t position = bytes.size();
    U32(0); // filled in later
    return position;
}

void BoxWriter::U8(uint8_t value)
{
    bytes.push_back(value);
}

void BoxWriter::U16(uint16_t value)
{
    U8(static_cast<uint8_t>(value >> 8));
    U8(static_cast<uint8_t>(value));
}

void BoxWriter::U24(uint32_t value)
{
    U8(static_cast<uint8_t>(value >> 16));
    U16(static_cast<uint16_t>(value));
}

void BoxWriter::U32(uint32_t value)
{
    U16(static_cast<uint16_t>(value >> 16));
    U16(static_cast<uint16_t>(value));
}

void BoxWriter::U64(uint64_t value)
{
    U32(static_cast<uint32_t>(value >> 32));
    U32(static_cast<uint32_t>(value));
}

void BoxWriter::FourCc(const char (&code)[5])
{
    bytes.insert(bytes.end(), code, code + 4);
}

void BoxWriter::Bytes(std::span<const uint8_t> data)
{
    bytes.insert(bytes.end(), data.begin(), data.end());
}

void BoxWriter::Zeros(size_t count)
{
    bytes.insert(bytes.end(), count, 0);
}

void BoxWriter::Text(const char* text)
{
    const size_t length = std::strlen(text);
    bytes.insert(bytes.end(), text, text + length + 1);
}

std::array<uint8_t, 8> BoxHeader(uint32_t size, const char (&type)[5])
{
    return {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
            static_cast<uint8_t>(size),       static_cast<uint8_t>(type[0]),    static_cast<uint8_t>(type[1]),
            static_cast<uint8_t>(type[2]),    static_cast<uint8_t>(type[3])};
}

} // namespace orvelle::mp4
