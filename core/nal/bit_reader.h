// Reads big-endian bit fields and Exp-Golomb codes from a span of bytes.
// In NAL unit mode it reads the payload with emulation prevention removed
// (each 0x03 after two zero bytes is skipped) and treats 00 00 00, 00 00 01
// and 00 00 02, which cannot occur inside a NAL unit, as its end.
// Reading past the end does not fail at once: the reader returns zeros and
// Exhausted() turns true, so a parser checks once after a group of fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

class BitReader {
public:
    enum class Mode {
        Plain,
        NalUnit
    };

    explicit BitReader(std::span<const std::uint8_t> bytes, Mode mode = Mode::Plain);

    std::uint32_t Bits(int count); // count in [0, 32]
    bool Flag() { return Bits(1) != 0; }
    // ue(v); a code with more than 31 leading zeros (a value above 2^32 - 2)
    // marks the reader exhausted as well, since no field of ours can hold it.
    std::uint32_t UnsignedExpGolomb();
    // se(v)
    std::int64_t SignedExpGolomb();

    // Some read wanted more bits than there were.
    bool Exhausted() const { return exhausted; }

private:
    bool LoadByte();
    int Bit();

    std::span<const std::uint8_t> bytes;
    Mode mode;
    std::size_t position = 0; // next byte of `bytes` to load
    int zeroRun = 0;          // zero bytes just loaded, for emulation prevention
    std::uint8_t current = 0; // the byte being read
    int bitsLeft = 0;         // unread bits of `current`
    bool exhausted = false;
};

} // namespace orvelle
