/*
 * Reads bits from the most significant end, loading a byte at a time, and builds fixed-length and
 * Exp-Golomb values on Bit(). Running out of data sets a lasting flag and each further bit reads
 * as 0, so a caller can parse several fields and check once.
 */
#include "tools/mp4mux/bit_reader.h"

namespace orvelle {

BitReader::BitReader(std::span<const uint8_t> bytes, Mode mode) : bytes(bytes), mode(mode) {}

bool BitReader::LoadByte()
{
    if (position >= bytes.size()) {
        return false;
    }
    uint8_t next = bytes[position];
    if (mode == Mode::NalUnit && zeroRun >= 2) {
        if (next < 0x03) {
            return false; // a start code or trailing zeros: the NAL unit ended
        }
        // An emulation prevention byte is dropped and the zero count restarts: 00 00 03 01 reads
        // as 00 00 01.
        if (next == 0x03) {
            ++position;
            zeroRun = 0;
            if (position >= bytes.size()) {
                return false;
            }
            next = bytes[position];
        }
    }
    ++position;
    zeroRun = next == 0 ? zeroRun + 1 : 0;
    current = next;
    bitsLeft = 8;
    return true;
}

int BitReader::Bit()
{
    if (bitsLeft == 0 && (exhausted || !LoadByte())) {
        exhausted = true;
        return 0;
    }
    --bitsLeft;
    return (current >> bitsLeft) & 1;
}

uint32_t BitReader::Bits(int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 1) | static_cast<uint32_t>(Bit());
    }
    return value;
}

uint32_t BitReader::UnsignedExpGolomb()
{
    int leadingZeros = 0;
    while (Bit() == 0) {
        // A 32nd zero is refused, which keeps the shift below within 32 bits.
        if (exhausted || ++leadingZeros > 31) {
            exhausted = true;
            return 0;
        }
    }
    // 2^n - 1 + the n bits after the marker; n <= 31 keeps it below 2^32 - 1.
    return ((uint32_t{1} << leadingZeros) - 1) + Bits(leadingZeros);
}

int64_t BitReader::SignedExpGolomb()
{
    const uint32_t code = UnsignedExpGolomb();
    // Odd codes are positive, even ones negative: 3 gives 4 / 2 = 2, and 4 gives 5 / 2 = 2,
    // returned as -2.
    const auto magnitude = static_cast<int64_t>((uint64_t{code} + 1) / 2);
    return (code & 1) != 0 ? magnitude : -magnitude;
}

} // namespace orvelle
