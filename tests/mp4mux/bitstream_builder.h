// Hand-built bitstreams for the reader tests: bit fields and Exp-Golomb
// codes written MSB first, NAL units with emulation prevention inserted,
// and Annex B streams that remember where each NAL unit lies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::test {

using Bytes = std::vector<uint8_t>;

class BitWriter {
public:
    BitWriter& Bits(uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            Bit(static_cast<int>((value >> i) & 1));
        }
        return *this;
    }
    BitWriter& Flag(bool value) { return Bits(value ? 1 : 0, 1); }
    BitWriter& Ue(uint64_t value)
    {
        int length = 0;
        while ((value + 1) >> (length + 1) != 0) {
            ++length;
        }
        Bits(0, length);
        return Bits(value + 1, length + 1);
    }
    BitWriter& Se(int64_t value)
    {
        return Ue(value > 0 ? static_cast<uint64_t>(2 * value - 1) : static_cast<uint64_t>(-2 * value));
    }
    // rbsp_trailing_bits: a one, then zeros to the byte boundary.
    BitWriter& Trailing()
    {
        Bit(1);
        while (bitCount % 8 != 0) {
            Bit(0);
        }
        return *this;
    }
    size_t BitCount() const { return bitCount; }
    const Bytes& Data() const { return bytes; }

private:
    void Bit(int bit)
    {
        if (bitCount % 8 == 0) {
            bytes.push_back(0);
        }
        if (bit != 0) {
            bytes.back() |= static_cast<uint8_t>(0x80 >> (bitCount % 8));
        }
        ++bitCount;
    }

    Bytes bytes;
    size_t bitCount = 0;
};

// Header byte, then the payload with an emulation prevention byte after every
// two zeros that a byte of 3 or less follows.
inline Bytes NalUnit(int type, std::span<const uint8_t> payload, int referenceIdc = 3)
{
    Bytes unit = {static_cast<uint8_t>((referenceIdc << 5) | type)};
    int zeros = 0;
    for (const uint8_t byte : payload) {
        if (zeros >= 2 && byte <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
}

constexpr int kSliceP = 0;
constexpr int kSliceB = 1;
constexpr int kSliceI = 2;

// A slice NAL unit (type 1 or 5, or 2 for data partition A) whose header
// starts with `firstMacroblock` and `sliceType`, then a few bytes of "data".
inline Bytes SliceUnit(int type, uint32_t firstMacroblock, int sliceType, size_t dataBytes = 4)
{
    BitWriter header;
    header.Ue(firstMacroblock).Ue(static_cast<uint64_t>(sliceType)).Ue(0); // ..., pic_parameter_set_id
    for (size_t i = 0; i < dataBytes; ++i) {
        header.Bits(0x5A ^ (i & 0xFF), 8);
    }
    header.Trailing();
    return NalUnit(type, header.Data());
}

// A baseline SPS: profile 66, level 30, 4:2:0 frames of the given size in
// macroblocks, no cropping.
inline Bytes BaselineSps(uint32_t widthInMacroblocks = 20, uint32_t heightInMacroblocks = 15)
{
    BitWriter sps;
    sps.Bits(66, 8).Bits(0xC0, 8).Bits(30, 8).Ue(0); // profile, constraints, level, id
    sps.Ue(0).Ue(2);                                 // log2_max_frame_num_minus4, pic_order_cnt_type
    sps.Ue(1).Flag(false);                           // max_num_ref_frames, gaps
    sps.Ue(widthInMacroblocks - 1).Ue(heightInMacroblocks - 1);
    sps.Flag(true).Flag(true).Flag(false).Flag(false); // frame_mbs_only, direct_8x8, cropping, vui
    sps.Trailing();
    return NalUnit(7, sps.Data());
}

inline Bytes PpsUnit()
{
    BitWriter pps;
    pps.Ue(0).Ue(0).Flag(false).Flag(false).Ue(0).Trailing();
    return NalUnit(8, pps.Data());
}

inline Bytes DelimiterUnit()
{
    BitWriter aud;
    aud.Bits(7, 3).Trailing(); // primary_pic_type: any
    return NalUnit(9, aud.Data());
}

inline Bytes SeiUnit()
{
    return NalUnit(6, Bytes{0x05, 0x01, 0xAB, 0x80});
}

// An Annex B stream under construction; Add returns the NAL unit's index.
class AnnexBStream {
public:
    struct Placed {
        size_t startCode; // offset of its first start code byte
        size_t end;       // one past its last byte
    };

    size_t Add(std::span<const uint8_t> unit, int startCodeLength = 4, size_t trailingZeros = 0)
    {
        const size_t startCode = bytes.size();
        if (startCodeLength == 4) {
            bytes.push_back(0);
        }
        bytes.insert(bytes.end(), {0, 0, 1});
        bytes.insert(bytes.end(), unit.begin(), unit.end());
        placed.push_back({startCode, bytes.size()});
        bytes.insert(bytes.end(), trailingZeros, 0);
        return placed.size() - 1;
    }
    void Append(std::span<const uint8_t> raw) { bytes.insert(bytes.end(), raw.begin(), raw.end()); }

    // The bytes an access unit from NAL unit `first` to `last` covers.
    std::span<const uint8_t> Unit(size_t first, size_t last) const
    {
        return std::span<const uint8_t>(bytes).subspan(placed[first].startCode,
                                                       placed[last].end - placed[first].startCode);
    }
    size_t StartOf(size_t index) const { return placed[index].startCode; }
    const Bytes& Data() const { return bytes; }

private:
    Bytes bytes;
    std::vector<Placed> placed;
};

} // namespace orvelle::test
