/*
 * Checks BitReader on plain bit fields, on Exp-Golomb codes and in its NalUnit mode, which drops
 * emulation prevention bytes and ends the data at a start code. The input is either spelled out in
 * bits or built with BitWriter. Nearly all the tests also look at Exhausted, which stays false
 * when the last bit has been read and turns true once a read asks for more.
 */
#include "core/nal/bit_reader.h"

#include "tests/core/nal/bit_writer.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

TEST(BitReader, ReadsFieldsMostSignificantBitFirstAcrossByteBoundaries)
{
    const Bytes bytes = {0b1011'0011, 0b1100'0000};
    BitReader reader(bytes);
    EXPECT_EQ(reader.Bits(3), 0b101u);
    // Takes the last five bits of the first byte, 10011, and the first two of the second, 11.
    EXPECT_EQ(reader.Bits(7), 0b1'0011'11u);
    EXPECT_TRUE(reader.Flag() == false);
    EXPECT_FALSE(reader.Exhausted());
    EXPECT_EQ(reader.Bits(5), 0u);
    EXPECT_FALSE(reader.Exhausted());
    // All 16 bits are used by now (3 + 7 + 1 + 5), so one more bit is one too many.
    reader.Bits(1);
    EXPECT_TRUE(reader.Exhausted());
}

TEST(BitReader, DecodesExpGolombCodesFromTheirBitPatterns)
{
    // 1 | 010 | 011 | 00100 | 00111 | 0001000 -> 0, 1, 2, 3, 6, 7; then se: 010 | 011 | 00100 -> 1, -1, 2
    const Bytes bytes = {0b1010'0110, 0b0100'0011, 0b1000'1000, 0b0100'1100, 0b1000'0000};
    BitReader reader(bytes);
    // A code is k zeros, a one and k suffix bits; its value is the number from the one onwards,
    // less 1. So 00111 is 7 - 1 = 6.
    for (const uint32_t expected : {0u, 1u, 2u, 3u, 6u, 7u}) {
        EXPECT_EQ(reader.UnsignedExpGolomb(), expected);
    }
    // Signed codes map the unsigned values 1, 2, 3 to 1, -1, 2: odd ones are positive, even ones
    // negative or zero.
    EXPECT_EQ(reader.SignedExpGolomb(), 1);
    EXPECT_EQ(reader.SignedExpGolomb(), -1);
    EXPECT_EQ(reader.SignedExpGolomb(), 2);
    EXPECT_FALSE(reader.Exhausted());
}

class ExpGolombRoundTrip : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ExpGolombRoundTrip, ReadsBackWhatWasWritten)
{
    BitWriter writer;
    // The closing 1 bit shows that both codes used up exactly their own bits. The cast comes
    // before the minus, as negating the unsigned value would wrap.
    writer.Ue(GetParam()).Se(-static_cast<int64_t>(GetParam() / 2)).Bits(1, 1);
    BitReader reader(writer.Data());
    EXPECT_EQ(reader.UnsignedExpGolomb(), GetParam());
    EXPECT_EQ(reader.SignedExpGolomb(), -static_cast<int64_t>(GetParam() / 2));
    EXPECT_TRUE(reader.Flag());
    EXPECT_FALSE(reader.Exhausted());
}

// 254 and 255 lie on either side of a step in code length, from 7 leading zeros to 8, and 65534
// and 65535 from 15 to 16. 0xFFFFFFFE has 31 zeros, the most in this set.
INSTANTIATE_TEST_SUITE_P(Values, ExpGolombRoundTrip,
                         ::testing::Values(0u, 1u, 2u, 254u, 255u, 65534u, 65535u, 1u << 20, 0x7FFFFFFFu, 0xFFFFFFFEu));

TEST(BitReader, RefusesCodesTooLongForThirtyTwoBits)
{
    BitWriter writer;
    // The code is complete, 32 zeros, the one and 32 suffix bits, so Exhausted here reports a
    // refused code and not a lack of data.
    writer.Bits(0, 32).Bits(1, 1).Bits(0, 32);
    BitReader reader(writer.Data());
    EXPECT_EQ(reader.UnsignedExpGolomb(), 0u);
    EXPECT_TRUE(reader.Exhausted());
}

TEST(BitReader, RunningOutInsideACodeMarksTheReaderExhausted)
{
    const Bytes bytes = {0b0000'0001}; // seven zeros, the marker, and no suffix bits
    BitReader reader(bytes);
    reader.UnsignedExpGolomb();
    EXPECT_TRUE(reader.Exhausted());
}

struct NalCase {
    const char* name;
    Bytes bytes;
    Bytes payload; // what reading byte by byte gives before the reader runs out
};

class NalUnitMode : public ::testing::TestWithParam<NalCase> {};

TEST_P(NalUnitMode, RemovesEmulationPreventionAndStopsAtStartCodes)
{
    const NalCase& c = GetParam();
    BitReader reader(c.bytes, BitReader::Mode::NalUnit);
    Bytes payload;
    for (;;) {
        const auto byte = static_cast<uint8_t>(reader.Bits(8));
        // Tested after the read and before the push, since the value of a read that ran out is no
        // payload.
        if (reader.Exhausted()) {
            break;
        }
        payload.push_back(byte);
    }
    EXPECT_EQ(payload, c.payload);
}

// After two zeros a 03 is dropped and the count of zeros starts again, so in 00 00 03 03 the
// second 03 is kept. A 00, 01 or 02 there ends the data, with the two zeros already delivered.
INSTANTIATE_TEST_SUITE_P(
    Cases, NalUnitMode,
    ::testing::Values(NalCase{"PreventionByteDropped", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
                      NalCase{"ThreeAfterPreventionKept", {0x00, 0x00, 0x03, 0x03, 0x07}, {0x00, 0x00, 0x03, 0x07}},
                      NalCase{"TwoInARow", {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x02}, {0x00, 0x00, 0x00, 0x00, 0x02}},
                      NalCase{"ThreeAfterOneZeroKept", {0x00, 0x03, 0x00}, {0x00, 0x03, 0x00}},
                      NalCase{"EndsAtStartCode", {0xFF, 0x00, 0x00, 0x01, 0xFF}, {0xFF, 0x00, 0x00}},
                      NalCase{"EndsAtTrailingZeros", {0xAA, 0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}},
                      NalCase{"EndsAtTwo", {0x00, 0x00, 0x02}, {0x00, 0x00}},
                      NalCase{"PreventionByteLast", {0x11, 0x00, 0x00, 0x03}, {0x11, 0x00, 0x00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitReader, PlainModeKeepsEveryByte)
{
    const Bytes bytes = {0x00, 0x00, 0x03, 0x01};
    BitReader reader(bytes);
    EXPECT_EQ(reader.Bits(32), 0x00000301u);
    EXPECT_FALSE(reader.Exhausted());
}

} // namespace
} // namespace orvelle::test
