// Bitstreams built field by field, for the tests of whatever reads NAL
// units (H.264 and HEVC alike): bit fields and Exp-Golomb codes written most
// significant bit first, emulation prevention inserted, and Annex B streams
// made of NAL units.
#pragma once

#include "tests/support/bytes.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace orvelle::test {

class BitWriter {
public:
    BitWriter& Bits(std::uint64_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            Bit(static_cast<int>((value >> i) & 1));
        }
        return *this;
    }
    BitWriter& Flag(bool value) { return Bits(value ? 1 : 0, 1); }
    BitWriter& Ue(std::uint64_t value)
    {
        int length = 0;
        while ((value + 1) >> (length + 1) != 0) {
            ++length;
        }
        Bits(0, length);
        return Bits(value + 1, length + 1);
    }
    BitWriter& Se(std::int64_t value)
    {
        return Ue(value > 0 ? static_cast<std::uint64_t>(2 * value - 1) : static_cast<std::uint64_t>(-2 * value));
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
    std::size_t BitCount() const { return bitCount; }
    const Bytes& Data() const { return bytes; }

private:
    void Bit(int bit)
    {
        if (bitCount % 8 == 0) {
            bytes.push_back(0);
        }
        if (bit != 0) {
            bytes.back() |= static_cast<std::uint8_t>(0x80 >> (bitCount % 8));
        }
        ++bitCount;
    }

    Bytes bytes;
    std::size_t bitCount = 0;
};

// The payload with an emulation prevention byte after every two zeros that
// a byte of 3 or less follows, behind the NAL unit's header bytes.
inline Bytes WithEmulationPrevention(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload)
{
    Bytes unit(header.begin(), header.end());
    int zeros = 0;
    for (const std::uint8_t byte : payload) {
        if (zeros >= 2 && byte <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return unit;
}

// The units behind start codes of `startCodeLength` bytes (3 or 4). Byte by
// byte: inlined with vector::insert, the cross compiler's -O3 warns of an
// overflow that cannot happen.
inline Bytes AnnexB(std::initializer_list<Bytes> units, std::size_t startCodeLength = 4)
{
    Bytes stream;
    for (const Bytes& unit : units) {
        for (std::size_t zero = 1; zero < startCodeLength; ++zero) {
            stream.push_back(0x00);
        }
        stream.push_back(0x01);
        for (const std::uint8_t byte : unit) {
            stream.push_back(byte);
        }
    }
    return stream;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// An Annex B stream under construction; Add returns the NAL unit's index.
class AnnexBStream {
public:
    struct Placed {
        std::size_t startCode; // offset of its first start code byte
        std::size_t end;       // one past its last byte
    };

    std::size_t Add(std::span<const std::uint8_t> unit, int startCodeLength = 4, std::size_t trailingZeros = 0)
    {
        const std::size_t startCode = bytes.size();
        if (startCodeLength == 4) {
            bytes.push_back(0);
        }
        bytes.insert(bytes.end(), {0, 0, 1});
        bytes.insert(bytes.end(), unit.begin(), unit.end());
        placed.push_back({startCode, bytes.size()});
        bytes.insert(bytes.end(), trailingZeros, 0);
        return placed.size() - 1;
    }
    void Append(std::span<const std::uint8_t> raw) { bytes.insert(bytes.end(), raw.begin(), raw.end()); }

    // The bytes an access unit from NAL unit `first` to `last` covers.
    std::span<const std::uint8_t> Unit(std::size_t first, std::size_t last) const
    {
        return std::span<const std::uint8_t>(bytes).subspan(placed[first].startCode,
                                                            placed[last].end - placed[first].startCode);
    }
    std::size_t StartOf(std::size_t index) const { return placed[index].startCode; }
    const Bytes& Data() const { return bytes; }

private:
    Bytes bytes;
    std::vector<Placed> placed;
};

} // namespace orvelle::test
