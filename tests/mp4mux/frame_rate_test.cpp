/*
 * Checks the parsing of frame rate texts and the arithmetic that turns a rate into frame times,
 * counted in units of a ten-millionth of a second. Two tables drive ParseFrameRate: accepted texts
 * with their reduced fraction and frame duration, and refused texts with a fragment of the reason.
 * The remaining tests build FrameRate values directly and check that FrameStartTime rounds to the
 * nearest unit, does not drift over many frames and stays exact for very large products.
 */
#include "tools/mp4mux/frame_rate.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

struct RateCase {
    const char* text;
    uint32_t numerator;
    uint32_t denominator;
    // One frame's duration, 10000000 x denominator / numerator, rounded to nearest: 60 gives
    // 166666.67, so 166667.
    int64_t averageTimePerFrame;
};

class ValidFrameRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ValidFrameRate, ParsesToAReducedFractionAndItsFrameDuration)
{
    const RateCase& c = GetParam();
    const FrameRateParse parsed = ParseFrameRate(c.text);
    // A null problem means success here, so the rate is looked at only after this check.
    ASSERT_EQ(parsed.problem, nullptr) << c.text;
    EXPECT_EQ(parsed.rate.numerator, c.numerator);
    EXPECT_EQ(parsed.rate.denominator, c.denominator);
    EXPECT_EQ(AverageTimePerFrame(parsed.rate), c.averageTimePerFrame);
}

// Decimals are taken literally: 23.976 is 23976/1000, reduced by 8 to 2997/125, and lasts
// 417083.75 units, rounded to 417084. The nearby 24000/1001 lasts 417083.33 and gives 417083. At
// the upper end, 10000000/112 is about 89285.71, so 89285 passes while 89286 is refused below.
INSTANTIATE_TEST_SUITE_P(Texts, ValidFrameRate,
                         ::testing::Values(RateCase{"30", 30, 1, 333333}, RateCase{"25", 25, 1, 400000},
                                           RateCase{"60", 60, 1, 166667}, RateCase{"030", 30, 1, 333333},
                                           RateCase{"29.97", 2997, 100, 333667}, RateCase{"23.976", 2997, 125, 417084},
                                           RateCase{"12.50", 25, 2, 800000}, RateCase{"0.5", 1, 2, 20000000},
                                           RateCase{"30000/1001", 30000, 1001, 333667},
                                           RateCase{"24000/1001", 24000, 1001, 417083}, RateCase{"50/2", 25, 1, 400000},
                                           // The ends of what the track's 90 kHz clock holds.
                                           RateCase{"1/90", 1, 90, 900'000'000}, RateCase{"89285", 89285, 1, 112},
                                           RateCase{"10000000/112", 625000, 7, 112}));

struct InvalidCase {
    const char* text;
    // A fragment that the message must contain, unlike the full messages in the command line
    // tests.
    const char* problem;
};

class InvalidFrameRate : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidFrameRate, IsRefusedWithAReason)
{
    const FrameRateParse parsed = ParseFrameRate(GetParam().text);
    // Must come before the std::string below, which may not be built from a null pointer.
    ASSERT_NE(parsed.problem, nullptr) << GetParam().text;
    EXPECT_NE(std::string(parsed.problem).find(GetParam().problem), std::string::npos) << parsed.problem;
}

constexpr const char* kForms = "give an integer, a decimal or N/D";

// A minus sign gets the reason about 0, while a plus sign counts as a malformed text. 4294967296
// is 2^32, one more than a 32-bit numerator holds. At the slow end, 1/90 is accepted above and
// 1/91 is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, InvalidFrameRate,
    ::testing::Values(InvalidCase{"", kForms}, InvalidCase{"0", "greater than 0"}, InvalidCase{"0.0", "greater than 0"},
                      InvalidCase{"0/1", "greater than 0"}, InvalidCase{"-30", "greater than 0"},
                      InvalidCase{"-1/2", "greater than 0"}, InvalidCase{"30/0", "denominator of 0"},
                      InvalidCase{"abc", kForms}, InvalidCase{"30fps", kForms}, InvalidCase{" 30", kForms},
                      InvalidCase{"30 ", kForms}, InvalidCase{"+30", kForms}, InvalidCase{"30.", kForms},
                      InvalidCase{".5", kForms}, InvalidCase{"1.2.3", kForms}, InvalidCase{"1e3", kForms},
                      InvalidCase{"30/", kForms}, InvalidCase{"/30", kForms}, InvalidCase{"30/1/1", kForms},
                      InvalidCase{"29.97/1", kForms}, InvalidCase{"0x1E", kForms}, InvalidCase{"1.0000000001", kForms},
                      InvalidCase{"99999999999999999999", kForms}, InvalidCase{"4294967296/1", kForms},
                      // Frames shorter than a tick, durations and offsets beyond what the boxes hold.
                      InvalidCase{"89286", "out of range"}, InvalidCase{"15000000", "out of range"},
                      InvalidCase{"1/91", "out of range"}, InvalidCase{"1/3600", "out of range"},
                      InvalidCase{"1/50000", "90 kHz clock holds rates from 1/90 to 89285.7 frames a second"},
                      InvalidCase{"4294967295.5", "too many digits"}));

TEST(FrameRate, DefaultsToThirty)
{
    const FrameRate rate;
    EXPECT_EQ(rate.numerator, 30u);
    EXPECT_EQ(rate.denominator, 1u);
}

TEST(FrameRate, StartTimesComeFromTheIndexSoRoundingNeverAccumulates)
{
    // One frame lasts 333666.67 units. Adding up durations rounded to 333667 would give
    // 10010010000 after 30000 frames, 10000 units (1 ms) more than the exact 10010000000.
    const FrameRate ntsc{30000, 1001};
    // 30000 frames last exactly 1001 s.
    EXPECT_EQ(FrameStartTime(ntsc, 30000), 1001 * 10'000'000LL);
    EXPECT_EQ(FrameStartTime(ntsc, 3 * 30000), 3 * 1001 * 10'000'000LL);
    // A frame's stop time is the next frame's start: durations differ by at
    // most one unit and add up to the exact total.
    int64_t total = 0;
    for (uint64_t i = 0; i < 30000; ++i) {
        const int64_t duration = FrameStartTime(ntsc, i + 1) - FrameStartTime(ntsc, i);
        ASSERT_GE(duration, 333666) << i;
        ASSERT_LE(duration, 333667) << i;
        total += duration;
    }
    // The sum telescopes to the start of frame 30000 minus the start of frame 0, so no gap or
    // overlap is left between frames.
    EXPECT_EQ(total, 1001 * 10'000'000LL);
}

TEST(FrameRate, StartTimesRoundToTheNearestUnit)
{
    const FrameRate three{3, 1}; // 3333333.33... units per frame
    EXPECT_EQ(FrameStartTime(three, 0), 0);
    EXPECT_EQ(FrameStartTime(three, 1), 3333333);
    // The exact value is 6666666.67; cutting off the fraction would give 6666666.
    EXPECT_EQ(FrameStartTime(three, 2), 6666667);
    EXPECT_EQ(FrameStartTime(three, 3), 10000000);
}

TEST(FrameRate, StartTimesStayExactForLongRecordingsAtLargeFractions)
{
    // Ten days of frames at a rate whose numerator is near 2^32: the
    // products would overflow 64 bits if formed directly.
    const FrameRate rate{4294967291u, 143165577u}; // about 30 frames per second
    // 25920000 frames. Multiplied by the denominator and by 10000000 that is about 3.7 x 10^22,
    // whereas 64 bits end near 1.8 x 10^19.
    const uint64_t frames = 30ull * 86400 * 10;
    const long double exact = static_cast<long double>(frames) * 1e7L * 143165577.0L / 4294967291.0L;
    // The result is about 8.64 x 10^12 units, which a double still resolves to far less than one
    // unit, so the tolerance covers the rounding to a whole unit.
    EXPECT_NEAR(static_cast<long double>(FrameStartTime(rate, frames)), exact, 1.0L);
}

} // namespace
} // namespace orvelle::test
