/*
 * Checks how the video's frame rate is settled, worded and warned about. Each row of the main
 * table becomes a real SPS, which is written by the bitstream builder, parsed back and handed to
 * ChooseFrameRate together with the rate from the command line. The result goes on to
 * FrameRateWarning, so one row covers the rate, where it came from and the message the user sees.
 * Two smaller tests cover the HEVC clock, which counts ticks differently, and the text form of a
 * rate. No state passes between the tests.
 */
#include "tools/mp4mux/video_frame_rate.h"

#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// The first three values after the name are the input: the timing in the SPS, the rate from the
// command line and whether the stream is field coded. The rest is what must come out.
struct ChoiceCase {
    const char* name;
    std::optional<H264Timing> timing;
    std::optional<FrameRate> given;
    bool fieldCoded;
    FrameRate rate;
    FrameRateSource source;
    const char* warning; // null: none
};

class FrameRateChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FrameRateChoice, TakesTheCommandLineThenTheStreamThenThirty)
{
    const ChoiceCase& c = GetParam();
    SpsFields fields;
    // A row without timing gets no VUI from here at all, which is how a stream that says nothing
    // about its rate is made.
    if (c.timing) {
        fields.vui = VuiFields{.timing = c.timing};
    }
    if (c.fieldCoded) {
        // A map unit is then a pair of macroblock rows, so the height is set along with the flag.
        fields.frameMbsOnly = false;
        fields.heightInMapUnits = 8;
    }
    H264Sequence sequence;
    // The parser returns null on success. The assertion is fatal because a choice made from a
    // half-read sequence would say nothing.
    ASSERT_EQ(ParseSequenceParameterSet(SpsUnit(fields), sequence), nullptr);
    const VideoFrameRate chosen = ChooseFrameRate(c.given, sequence);
    // Numerator and denominator are compared one by one, so an equal rate in other than lowest
    // terms fails: 60000/2002 is not accepted for 30000/1001.
    EXPECT_EQ(chosen.rate.numerator, c.rate.numerator);
    EXPECT_EQ(chosen.rate.denominator, c.rate.denominator);
    EXPECT_EQ(chosen.source, c.source);
    const std::optional<std::string> warning = FrameRateWarning(chosen);
    if (c.warning == nullptr) {
        // The message is built solely when the check fails, that is when there is a warning, so
        // the dereference never meets an empty optional.
        EXPECT_FALSE(warning.has_value()) << *warning;
    } else {
        // A missing warning is compared as "(none)" and so shows up as a readable difference.
        EXPECT_EQ(warning.value_or("(none)"), c.warning);
    }
}

constexpr FrameRate Thirty{30, 1};

// The stream's rate is the time scale over twice the units in a tick: {1, 50} gives 50/2 = 25,
// {1001, 60000} gives 60000/2002 = 30000/1001, and {2, 1999} gives 1999/4 = 499.75. The fixed-rate
// flag matters for very fast clocks: {1, 2000} without it is dismissed at 1000 fps, while {1,
// 2400} with it is kept at 1200. A rate from the command line wins in each row that has one, and
// warns just where it differs from a stream rate that could have been used; against 45000 fps it
// stays silent.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRateChoice,
    ::testing::Values(
        // A frame is two ticks of the VUI clock.
        ChoiceCase{
            "StreamAt25", H264Timing{1, 50, true}, std::nullopt, false, {25, 1}, FrameRateSource::Stream, nullptr},
        ChoiceCase{"StreamAtNtscRate",
                   H264Timing{1001, 60000, true},
                   std::nullopt,
                   false,
                   {30000, 1001},
                   FrameRateSource::Stream,
                   nullptr},
        ChoiceCase{"StreamAtFilmRateWithoutAFixedRate",
                   H264Timing{1001, 48000, false},
                   std::nullopt,
                   false,
                   {24000, 1001},
                   FrameRateSource::Stream,
                   nullptr},
        // A field lasts one tick: the same clock gives the same frame rate.
        ChoiceCase{
            "FieldCodedStream", H264Timing{1, 50, true}, std::nullopt, true, {25, 1}, FrameRateSource::Stream, nullptr},
        ChoiceCase{"NeitherSays", std::nullopt, std::nullopt, false, Thirty, FrameRateSource::Assumed,
                   "no frame rate in the stream; 30 fps assumed: give --frame-rate"},
        ChoiceCase{"CommandLineOverridesTheStream", H264Timing{1, 50, true}, Thirty, false, Thirty,
                   FrameRateSource::CommandLine,
                   "the video is muxed at 30 fps as --frame-rate says, not at the 25 fps that the stream's SPS gives "
                   "(VUI timing)"},
        ChoiceCase{"CommandLineAgreesWithTheStream",
                   H264Timing{1001, 60000, true},
                   FrameRate{30000, 1001},
                   false,
                   {30000, 1001},
                   FrameRateSource::CommandLine,
                   nullptr},
        ChoiceCase{"CommandLineWithoutAStreamRate",
                   std::nullopt,
                   FrameRate{50, 1},
                   false,
                   {50, 1},
                   FrameRateSource::CommandLine,
                   nullptr},
        // A 90 kHz clock, not a frame rate: 45000 frames a second.
        ChoiceCase{"StreamClockThatIsNoFrameRate", H264Timing{1, 90000, false}, std::nullopt, false, Thirty,
                   FrameRateSource::Assumed,
                   "the stream's SPS gives 45000 fps (VUI timing) without a fixed frame rate: the tick of an "
                   "encoder's clock of 1 ms or finer, not its frame rate; 30 fps assumed: give --frame-rate"},
        // What libx264 writes for a time base of 1 ms: ticks of half a millisecond.
        ChoiceCase{"MillisecondTimeBase", H264Timing{1, 2000, false}, std::nullopt, false, Thirty,
                   FrameRateSource::Assumed,
                   "the stream's SPS gives 1000 fps (VUI timing) without a fixed frame rate: the tick of an "
                   "encoder's clock of 1 ms or finer, not its frame rate; 30 fps assumed: give --frame-rate"},
        // A tick coarser than a millisecond is half a frame, fixed or not.
        ChoiceCase{"JustCoarserThanAMillisecond",
                   H264Timing{2, 1999, false},
                   std::nullopt,
                   false,
                   {1999, 4},
                   FrameRateSource::Stream,
                   nullptr},
        // A fast camera that says its rate is fixed is taken at its word.
        ChoiceCase{"FixedRateOfAFastCamera",
                   H264Timing{1, 2400, true},
                   std::nullopt,
                   false,
                   {1200, 1},
                   FrameRateSource::Stream,
                   nullptr},
        ChoiceCase{"FixedRateFasterThanTheTrackClock", H264Timing{1, 200000, true}, std::nullopt, false, Thirty,
                   FrameRateSource::Assumed,
                   "the stream's SPS gives 100000 fps (VUI timing), which the video track's 90 kHz clock does not "
                   "hold (it holds rates from 1/90 to 89285.7 frames a second); 30 fps assumed: give --frame-rate"},
        ChoiceCase{"StreamClockThatIsNoFrameRateUnderACommandLineRate",
                   H264Timing{1, 90000, false},
                   FrameRate{60, 1},
                   false,
                   {60, 1},
                   FrameRateSource::CommandLine,
                   nullptr},
        ChoiceCase{"StreamRateBelowWhatTheMuxerTakes", H264Timing{100000000, 1, true}, std::nullopt, false, Thirty,
                   FrameRateSource::Assumed,
                   "the stream's SPS gives 0 fps (1/200000000) (VUI timing), which the video track's 90 kHz clock "
                   "does not hold (it holds rates from 1/90 to 89285.7 frames a second); 30 fps assumed: give "
                   "--frame-rate"}),
    [](const auto& info) { return std::string(info.param.name); });

// An HEVC picture lasts one tick of the VUI clock.
TEST(StreamFrameRate, OfAnHevcStreamIsItsClockTicksPerSecond)
{
    // A sequence fresh from its constructor has no timing, and no rate may be made up for it here;
    // the fallback to 30 belongs to the choice, not to this function.
    H265Sequence sequence;
    EXPECT_FALSE(StreamFrameRate(sequence).has_value());
    for (const auto& [timing, rate] :
         {std::pair{H265Timing{1, 25}, FrameRate{25, 1}}, std::pair{H265Timing{1001, 60000}, FrameRate{60000, 1001}},
          std::pair{H265Timing{2000, 100000}, FrameRate{50, 1}}}) {
        // The same clock of 1001 and 60000 that means 29.97 fps in H.264 means 59.94 here, as
        // there is no factor of two. The last pair shows that the fraction is reduced: 100000/2000
        // becomes 50/1.
        sequence.timing = timing;
        const std::optional<FrameRate> given = StreamFrameRate(sequence);
        ASSERT_TRUE(given.has_value());
        EXPECT_EQ(given->numerator, rate.numerator);
        EXPECT_EQ(given->denominator, rate.denominator);
    }
}

// A denominator of 1 leaves the plain number. 30000/1001 is 29.97003 and is shown with two
// decimals, so the fraction behind it keeps the exact value; 25/2 gets its fraction as well.
TEST(FrameRateText, GivesTheFractionWhereTheDecimalsAreNotExact)
{
    EXPECT_EQ(DescribeFrameRate({25, 1}), "25 fps");
    EXPECT_EQ(DescribeFrameRate({30000, 1001}), "29.97 fps (30000/1001)");
    EXPECT_EQ(DescribeFrameRate({25, 2}), "12.5 fps (25/2)");
}

} // namespace
} // namespace orvelle::test
