/*
 * Every read comes down to Bit, which takes the highest unread bit of the current byte and calls
 * LoadByte when none is left. Once the reader is exhausted, no further byte is loaded.
 */
#include "core/nal/bit_reader.h"

namespace orvelle {

BitReader::BitReader(std::span<const std::uint8_t> bytes, Mode mode) : bytes(bytes), mode(mode) {}

bool BitReader::LoadByte()
{
    if (position >= bytes.size()) {
        return false;
    }
    std::uint8_t next = bytes[position];
    if (mode == Mode::NalUnit && zeroRun >= 2) {
        if (next < 0x03) {
            return false; // a start code or trailing zeros: the NAL unit ended
        }
        if (next == 0x03) {
            ++position;
            // The run restarts, so the byte after the 03 is taken unchecked: 00 00 03 01 yields 00
            // 00 01.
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

std::uint32_t BitReader::Bits(int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 1) | static_cast<std::uint32_t>(Bit());
    }
    return value;
}

std::uint32_t BitReader::UnsignedExpGolomb()
{
    int leadingZeros = 0;
    // For 00101, two zeros give 3 and the last bits 01 make it 4. Zeros returned past the end must
    // not count.
    while (Bit() == 0) {
        if (exhausted || ++leadingZeros > 31) {
            exhausted = true;
            return 0;
        }
    }
    // 2^n - 1 + the n bits after the marker; n <= 31 keeps it below 2^32 - 1.
    return ((std::uint32_t{1} << leadingZeros) - 1) + Bits(leadingZeros);
}

std::int64_t BitReader::SignedExpGolomb()
{
    const std::uint32_t code = UnsignedExpGolomb();
    const auto magnitude = static_cast<std::int64_t>((std::uint64_t{code} + 1) / 2);
    // Codes 1, 2, 3, 4 give 1, -1, 2, -2.
    return (code & 1) != 0 ? magnitude : -magnitude;
}

} // namespace orvelle
