/*
 * Runs the scanner over whole streams and compares the units it yields with the expected ones. A
 * table of small streams pins down the rules one at a time, and generated streams are then checked
 * against ReferenceNalUnits, which states the same rules byte by byte. Both tests collect the
 * units through ScanAll.
 */
#include "core/h264/annexb_scanner.h"

#include "tests/core/h264/annexb_reference.h"
#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using orvelle::AnnexBScanner;
using orvelle::test::AnnexB;
using orvelle::test::Bytes;
using orvelle::test::Concat;
using orvelle::test::IdrUnit;
using orvelle::test::PpsUnit;
using orvelle::test::SliceUnit;
using orvelle::test::SpsUnit;

std::vector<Bytes> ScanAll(const Bytes& stream)
{
    AnnexBScanner scanner({stream.data(), stream.size()});
    std::vector<Bytes> units;
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        // Copied at once, because the next call writes the following unit into the same span.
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

// A start code counts only if at least five bytes remain from its first byte. At offset 6 of 10
// bytes four remain and it stays content; at offset 6 of 11 it splits the stream. The search
// resumes one past a unit's first byte, so in 00 00 01 00 00 01 65 the unit begins at offset 3 and
// the second code is never seen. For the same reason a unit whose first byte is the stream's last
// is not yielded. Of four zeros before a 01, the first belongs to the unit before.
INSTANTIATE_TEST_SUITE_P(
    Rules, AnnexBScannerCases,
    testing::Values(
        ScanCase{"FourByteStartCodes", AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}, 4), {SpsUnit(), PpsUnit(), IdrUnit()}},
        ScanCase{
            "ThreeByteStartCodes", AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}, 3), {SpsUnit(), PpsUnit(), IdrUnit()}},
        ScanCase{"MixedStartCodes",
                 Concat({AnnexB({SpsUnit()}, 3), AnnexB({PpsUnit()}, 4), AnnexB({IdrUnit()}, 3)}),
                 {SpsUnit(), PpsUnit(), IdrUnit()}},
        ScanCase{"BytesBeforeTheFirstStartCodeAreNoUnit",
                 Concat({{0x55, 0x66, 0x00}, AnnexB({SliceUnit()})}),
                 {SliceUnit()}},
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
    // Zero is listed three times to make it half of all bytes. A given position then begins 00 00
    // 01 with a chance of 1/2 * 1/2 * 1/6, or one in 24.
    const std::uint8_t alphabet[] = {0x00, 0x00, 0x00, 0x01, 0x65, 0xFF};
    // Both ends are included, so the upper one is the last index, 5.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    // Starts at 0 so that empty streams and those too short for any unit occur as well.
    std::uniform_int_distribution<std::size_t> length(0, 48);
    for (int round = 0; round < 20000; ++round) {
        Bytes stream(length(random));
        for (std::uint8_t& byte : stream) {
            byte = alphabet[pick(random)];
        }
        std::vector<Bytes> expected;
        // The reference gives offset and length, which are turned into copies so that both sides
        // compare by content.
        for (const auto& [offset, size] : orvelle::test::ReferenceNalUnits(stream.data(), stream.size())) {
            expected.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(offset),
                                  stream.begin() + static_cast<std::ptrdiff_t>(offset + size));
        }
        // Stops at the first difference. The seed is fixed, so with the same standard library the
        // round number is enough to find the stream again.
        ASSERT_EQ(ScanAll(stream), expected) << "round " << round;
    }
}

} // namespace
