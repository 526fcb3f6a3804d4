/*
 * Holds AnnexBScanner to its rules in two ways: on hand-written streams listed with the units they
 * must yield, and on 20000 generated ones whose expected units come from the byte-by-byte
 * reference. Both go through ScanAll, which drains the scanner into a list that can be compared
 * whole. Several of the table's cases turn on one rule: a start code counts only if at least five
 * bytes are left, counted from its first.
 */
#include "core/nal/annexb_scanner.h"

#include "tests/core/nal/annexb_reference.h"
#include "tests/core/nal/bit_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using orvelle::AnnexBScanner;
using orvelle::test::AnnexB;
using orvelle::test::Bytes;
using orvelle::test::Concat;

// Units of either codec's shape: the scanner looks at none of their bytes.
const Bytes First = {0x67, 0x42, 0xC0, 0x1E, 0x8C};
const Bytes Second = {0x42, 0x01, 0x01, 0x60, 0x90};
// None of the three units ends in 00: in front of a 3-byte start code that zero would be taken for
// the first byte of a 4-byte one and be lost from the unit.
const Bytes Third = {0x65, 0x88, 0x84, 0x00, 0x33};

std::vector<Bytes> ScanAll(const Bytes& stream)
{
    AnnexBScanner scanner({stream.data(), stream.size()});
    std::vector<Bytes> units;
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        // Next refills `unit` on each call, so its bytes are copied out before the following one.
        units.emplace_back(unit.begin(), unit.end());
    }
    return units;
}

struct ScanCase {
    std::string name;
    Bytes stream;
    std::vector<Bytes> units;
};

class AnnexBScannerCases : public testing::TestWithParam<ScanCase> {};

TEST_P(AnnexBScannerCases, YieldsTheExpectedUnits)
{
    EXPECT_EQ(ScanAll(GetParam().stream), GetParam().units);
}

// A code at offset i of n bytes needs i + 4 < n: at 6 of 10 bytes it stays content, at 6 of 11 it
// splits the stream. In 00 00 00 00 01 the 4-byte code matches from the second zero, which leaves
// the first to the unit before.
INSTANTIATE_TEST_SUITE_P(
    Rules, AnnexBScannerCases,
    testing::Values(
        ScanCase{"FourByteStartCodes", AnnexB({First, Second, Third}, 4), {First, Second, Third}},
        ScanCase{"ThreeByteStartCodes", AnnexB({First, Second, Third}, 3), {First, Second, Third}},
        ScanCase{"MixedStartCodes",
                 Concat({AnnexB({First}, 3), AnnexB({Second}, 4), AnnexB({Third}, 3)}),
                 {First, Second, Third}},
        ScanCase{"BytesBeforeTheFirstStartCodeAreNoUnit", Concat({{0x55, 0x66, 0x00}, AnnexB({Third})}), {Third}},
        ScanCase{"ZeroInFrontOfAFourByteStartCodeEndsTheUnitBefore",
                 {0, 0, 1, 0x41, 0xAA, 0, 0, 0, 0, 1, 0x65, 0x88, 0x99},
                 {{0x41, 0xAA, 0x00}, {0x65, 0x88, 0x99}}},
        ScanCase{"StartCodeInTheLastFourBytesStaysInTheUnit",
                 {0, 0, 1, 0x41, 0xAA, 0xBB, 0, 0, 1, 0x65},
                 {{0x41, 0xAA, 0xBB, 0, 0, 1, 0x65}}},
        ScanCase{"StartCodeFiveBytesBeforeTheEndIsRecognised",
                 {0, 0, 1, 0x41, 0xAA, 0xBB, 0, 0, 1, 0x65, 0x77},
                 {{0x41, 0xAA, 0xBB}, {0x65, 0x77}}},
        ScanCase{"FourBytesYieldNothing", {0, 0, 1, 0x65}, {}},
        ScanCase{"AUnitBeginningAtTheLastByteIsNotYielded", {0, 0, 1, 0x41, 0xAA, 0, 0, 0, 1, 0x65}, {{0x41, 0xAA}}},
        ScanCase{"FiveBytesWithAFourByteStartCodeYieldNothing", {0, 0, 0, 1, 0x65}, {}},
        ScanCase{"AStartCodeRightAfterAUnitsFirstByteIsContent", {0, 0, 1, 0, 0, 1, 0x65}, {{0, 0, 1, 0x65}}},
        ScanCase{"NoStartCodeAtAll", {0x12, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01, 0x7F}, {}},
        ScanCase{"EmptyStream", {}, {}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

TEST(AnnexBScanner, AgreesWithTheByteByByteRulesOnGeneratedStreams)
{
    // Streams dense in zeros and ones, where start codes of both lengths,
    // runs of zeros and codes near the end are common.
    std::mt19937 random(20240611);
    // Three picks in six are 00 and one is 01, so three given bytes form 00 00 01 once in 24
    // times.
    const std::uint8_t alphabet[] = {0x00, 0x00, 0x00, 0x01, 0x65, 0xFF};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    // Lengths start at 0, so empty streams and those under five bytes, which hold no unit, come up
    // too.
    std::uniform_int_distribution<std::size_t> length(0, 48);
    for (int round = 0; round < 20000; ++round) {
        Bytes stream(length(random));
        for (std::uint8_t& byte : stream) {
            byte = alphabet[pick(random)];
        }
        std::vector<Bytes> expected;
        for (const auto& [offset, size] : orvelle::test::ReferenceNalUnits(stream.data(), stream.size())) {
            expected.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                                  stream.begin() + static_cast<std::ptrdiff_t>(offset + size));
        }
        ASSERT_EQ(ScanAll(stream), expected) << "round " << round;
    }
}

} // namespace
