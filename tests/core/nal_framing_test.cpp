// The codec-neutral framing of NAL units: length-prefixed samples and the
// sequence headers of format blocks.
#include "core/length_prefixed_scanner.h"
#include "core/sequence_header.h"

#include "tests/core/format_headers.h"
#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

const Bytes FirstUnit = {0x67, 0x42, 0xC0, 0x1E};
const Bytes SecondUnit = {0x68, 0xCE};
// At 300 bytes, 0x012C, this unit needs a length of two bytes or more, so the high byte of a
// length counts too.
const Bytes ThirdUnit(300, 0x65);

// Calls Next until it returns false and copies each unit out, so the result no longer depends on
// the bytes the span points into. As a template it serves both the length-prefixed scanner and the
// one for sequence headers.
template <typename Scanner>
std::vector<Bytes> UnitsOf(Scanner scanner)
{
    std::vector<Bytes> units;
    std::span<const std::uint8_t> unit;
    while (scanner.Next(unit)) {
        units.emplace_back(unit.begin(), unit.end());
    }
    return units;
}

// The spans point into the list's own elements, which live until the caller's full expression
// ends, long enough for WithLengths to copy them.
Bytes Lengths(std::initializer_list<Bytes> units, int lengthSize)
{
    std::vector<std::span<const std::uint8_t>> spans(units.begin(), units.end());
    return WithLengths(spans, lengthSize);
}

class LengthSizes : public testing::TestWithParam<int> {};

TEST_P(LengthSizes, YieldEachUnitBehindItsLength)
{
    const int size = GetParam();
    // A one-byte length ends at 255, so the 300-byte unit gives way to one of 200 bytes.
    const Bytes third = size == 1 ? Bytes(200, 0x65) : ThirdUnit;
    const Bytes sample = Lengths({FirstUnit, SecondUnit, third}, size);
    EXPECT_EQ(UnitsOf(LengthPrefixedScanner(sample, static_cast<std::uint8_t>(size))),
              (std::vector<Bytes>{FirstUnit, SecondUnit, third}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LengthSizes, testing::Values(1, 2, 4),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

struct ScanCase {
    std::string name;
    Bytes sample;
    std::vector<Bytes> units;
};

class LengthPrefixedEdges : public testing::TestWithParam<ScanCase> {};

// Units before the bad length are still given, and the scan ends there: a length of 9 with 2 bytes
// left yields nothing more. A zero length only yields no unit, and FirstUnit behind one is still
// found.
TEST_P(LengthPrefixedEdges, TrustNoBoundaryPastALengthThatDoesNotFit)
{
    EXPECT_EQ(UnitsOf(LengthPrefixedScanner(GetParam().sample, 4)), GetParam().units);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, LengthPrefixedEdges,
    testing::Values(
        ScanCase{"Empty", {}, {}},
        ScanCase{"ZeroLengthsAreNoUnits", Concat({Lengths({{}}, 4), Lengths({FirstUnit, {}}, 4)}), {FirstUnit}},
        ScanCase{"LengthPastTheEnd", Concat({Lengths({FirstUnit}, 4), {0, 0, 0, 9, 0x65, 0x88}}), {FirstUnit}},
        ScanCase{"TooFewBytesForALength", Concat({Lengths({FirstUnit}, 4), {0, 0, 1}}), {FirstUnit}},
        ScanCase{"LengthOfAllOfMemory", {0xFF, 0xFF, 0xFF, 0xFF, 0x65}, {}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

struct HeaderCase {
    std::string name;
    Bytes header;
    std::vector<Bytes> units;
    // Kept apart from the units because a header can give some and still be unreadable, as when
    // FirstUnit is followed by a length of 9 and a single byte.
    bool readable;
};

class SequenceHeaders : public testing::TestWithParam<HeaderCase> {};

TEST_P(SequenceHeaders, ReadAsEitherFormTheBytesAre)
{
    EXPECT_EQ(UnitsOf(SequenceHeaderUnits(GetParam().header)), GetParam().units);
    EXPECT_EQ(IsReadableSequenceHeader(GetParam().header), GetParam().readable);
}

// After the last unit only zeros may follow, in any number that fits no length: 0, 0, 0 is a zero
// length and one byte over, and passes. With 0, 0, 7 the byte over is not zero, and the header is
// unreadable.
INSTANTIATE_TEST_SUITE_P(
    Forms, SequenceHeaders,
    testing::Values(
        HeaderCase{"None", {}, {}, true},
        HeaderCase{"AnnexB", AnnexB({FirstUnit, SecondUnit}), {FirstUnit, SecondUnit}, true},
        HeaderCase{"AnnexBWithShortStartCodes", AnnexB({FirstUnit, SecondUnit}, 3), {FirstUnit, SecondUnit}, true},
        HeaderCase{"TwoByteLengths", Lengths({FirstUnit, SecondUnit}, 2), {FirstUnit, SecondUnit}, true},
        HeaderCase{"TwoByteLengthsPaddedWithZeros",
                   Concat({Lengths({FirstUnit, SecondUnit}, 2), {0, 0, 0}}),
                   {FirstUnit, SecondUnit},
                   true},
        HeaderCase{"LengthPastTheEnd", Concat({Lengths({FirstUnit}, 2), {0, 9, 0x68}}), {FirstUnit}, false},
        HeaderCase{"PaddingThatIsNotZeros", Concat({Lengths({FirstUnit}, 2), {0, 0, 7}}), {FirstUnit}, false},
        HeaderCase{"OneStrayByte", Concat({Lengths({FirstUnit}, 2), {7}}), {FirstUnit}, false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

} // namespace
} // namespace orvelle::test
