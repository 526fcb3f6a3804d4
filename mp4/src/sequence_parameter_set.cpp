#include "mp4/src/sequence_parameter_set.h"

#include <algorithm>
#include <array>

namespace orvelle::mp4 {
namespace {

// Reads the bits of a NAL unit's payload, dropping the emulation prevention
// bytes (the 0x03 after two zero bytes) on the way.
class PayloadBits {
public:
    explicit PayloadBits(std::span<const uint8_t> payload) : payload(payload) {}

    std::optional<uint32_t> Bits(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bitsLeft == 0 && !LoadByte()) {
                return std::nullopt;
            }
            --bitsLeft;
            value = value << 1 | ((current >> bitsLeft) & 1);
        }
        return value;
    }

    // An unsigned exp-Golomb code, ue(v).
    std::optional<uint32_t> ExpGolomb()
    {
        constexpr int LongestPrefix = 31; // a 32-bit value has at most 31 leading zeros
        int leadingZeros = 0;
        for (;;) {
            const std::optional<uint32_t> bit = Bits(1);
            if (!bit) {
                return std::nullopt;
            }
            if (*bit == 1) {
                break;
            }
            if (++leadingZeros > LongestPrefix) {
                return std::nullopt;
            }
        }
        const std::optional<uint32_t> suffix = Bits(leadingZeros);
        if (!suffix) {
            return std::nullopt;
        }
        return static_cast<uint32_t>((uint64_t{1} << leadingZeros) - 1 + *suffix);
    }

private:
    bool LoadByte()
    {
        if (position < payload.size() && zeros >= 2 && payload[position] == 0x03) {
            ++position;
            zeros = 0;
        }
        if (position >= payload.size()) {
            return false;
        }
        current = payload[position++];
        zeros = current == 0 ? zeros + 1 : 0;
        bitsLeft = 8;
        return true;
    }

    std::span<const uint8_t> payload;
    size_t position = 0;
    int zeros = 0; // zero bytes just read
    uint8_t current = 0;
    int bitsLeft = 0;
};

// The profiles whose sets carry chroma_format_idc and the bit depths (144 is
// the former High 4:4:4, which did too).
bool CarriesChromaFormat(uint32_t profile)
{
    constexpr std::array<uint32_t, 14> Profiles = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 144};
    return std::find(Profiles.begin(), Profiles.end(), profile) != Profiles.end();
}

} // namespace

std::optional<ChromaFormat> ReadChromaFormat(std::span<const uint8_t> nalUnit)
{
    constexpr uint32_t HighestSetId = 31;
    constexpr uint32_t HighestChromaFormat = 3;
    constexpr uint32_t HighestBitDepthMinus8 = 6;
    constexpr uint32_t SeparateColourPlanes = 3; // 4:4:4, the one format with the flag
    if (nalUnit.empty()) {
        return std::nullopt;
    }
    PayloadBits bits(nalUnit.subspan(1)); // after the NAL header byte
    const std::optional<uint32_t> profile = bits.Bits(8);
    const std::optional<uint32_t> constraintsAndLevel = bits.Bits(16);
    const std::optional<uint32_t> setId = bits.ExpGolomb();
    if (!profile || !constraintsAndLevel || !setId || *setId > HighestSetId) {
        return std::nullopt;
    }
    ChromaFormat format;
    if (!CarriesChromaFormat(*profile)) {
        return format;
    }
    const std::optional<uint32_t> chroma = bits.ExpGolomb();
    if (!chroma || *chroma > HighestChromaFormat || (*chroma == SeparateColourPlanes && !bits.Bits(1))) {
        return std::nullopt;
    }
    const std::optional<uint32_t> luma = bits.ExpGolomb();
    const std::optional<uint32_t> chromaDepth = bits.ExpGolomb();
    if (!luma || !chromaDepth || *luma > HighestBitDepthMinus8 || *chromaDepth > HighestBitDepthMinus8) {
        return std::nullopt;
    }
    format.chromaFormat = static_cast<uint8_t>(*chroma);
    format.bitDepthLumaMinus8 = static_cast<uint8_t>(*luma);
    format.bitDepthChromaMinus8 = static_cast<uint8_t>(*chromaDepth);
    return format;
}

} // namespace orvelle::mp4
