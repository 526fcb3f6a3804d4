#include "core/sample_duration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace {

using orvelle::DurationTicks;
using orvelle::To90kHzTicks;

constexpr REFERENCE_TIME Second = 10000000;

struct TickCase {
    REFERENCE_TIME time;
    std::int64_t ticks;
};

TEST(SampleDuration, EndPointsRoundToTheNearestTick)
{
    constexpr REFERENCE_TIME largest = std::numeric_limits<REFERENCE_TIME>::max();
    constexpr REFERENCE_TIME smallest = std::numeric_limits<REFERENCE_TIME>::min();
    const TickCase cases[] = {
        {0, 0},
        {111, 1},                       // 0.999
        {55, 0},                        // 0.495
        {56, 1},                        // 0.504
        {500, 5},                       // 4.5: halves go up
        {-500, -4},                     // -4.5: up as well, so a shift of the times shifts the ticks
        {-111, -1},                     // -0.999
        {-223, -2},                     // -2.007
        {333333, 3000},                 // a thirtieth of a second, to the unit
        {333334, 3000},                 // 3000.006
        {166667, 1500},                 // a sixtieth
        {417083, 3754},                 // 1001/24000: 3753.747
        {largest, 83010348331692982},   // 83010348331692982.263
        {smallest, -83010348331692982}, // -83010348331692982.272
    };
    for (const TickCase& c : cases) {
        EXPECT_EQ(To90kHzTicks(c.time), c.ticks) << c.time;
    }
    EXPECT_EQ(DurationTicks(smallest, largest), 0xFFFFFFFFu);
    EXPECT_EQ(DurationTicks(largest, smallest), 0u);
}

// Back from ticks, to the nearest unit: a tick is 111.1 units.
TEST(SampleDuration, TicksGoBackToTheNearestUnit)
{
    const TickCase cases[] = {
        {0, 0},     {111, 1},        {556, 5},
        {1000, 9},  {Second, 90000}, {-111, -1},
        {-556, -5}, {333333, 3000},  {3 * Second, 270000},
    };
    for (const TickCase& c : cases) {
        EXPECT_EQ(orvelle::From90kHzTicks(c.ticks), c.time) << c.ticks;
    }
    // Lengths of years, without overflowing.
    EXPECT_EQ(orvelle::From90kHzTicks(9'000'000'000'000'000), 1'000'000'000'000'000'000);
    // Sample times at the ends of their range give ticks beyond it again.
    const REFERENCE_TIME earliest = std::numeric_limits<REFERENCE_TIME>::min();
    const REFERENCE_TIME latest = std::numeric_limits<REFERENCE_TIME>::max();
    EXPECT_EQ(orvelle::From90kHzTicks(orvelle::To90kHzTicks(latest) - orvelle::To90kHzTicks(earliest)), latest);
    EXPECT_EQ(orvelle::From90kHzTicks(orvelle::To90kHzTicks(earliest) * 2), earliest);
}

struct RateCase {
    std::string name;
    std::int64_t framesPerSecondNumerator;
    std::int64_t framesPerSecondDenominator;
    std::uint32_t ticksPerFrame;
};

class SteadyRates : public testing::TestWithParam<RateCase> {};

// Stop times as an encoder stamps them: frame k ends at k / rate, to the
// nearest 100 ns unit. Every frame lasts the same, and the durations add up
// to the last end point.
TEST_P(SteadyRates, GiveTheSameDurationForEveryFrame)
{
    const RateCase& rate = GetParam();
    constexpr std::int64_t Frames = 10000;
    const auto stopOf = [&](std::int64_t frame) {
        const std::int64_t numerator = frame * Second * rate.framesPerSecondDenominator;
        return (2 * numerator + rate.framesPerSecondNumerator) / (2 * rate.framesPerSecondNumerator);
    };
    std::vector<std::uint32_t> durations;
    for (std::int64_t frame = 1; frame <= Frames; ++frame) {
        durations.push_back(DurationTicks(stopOf(frame - 1), stopOf(frame)));
    }
    EXPECT_EQ(std::count(durations.begin(), durations.end(), rate.ticksPerFrame), Frames);
    EXPECT_EQ(std::accumulate(durations.begin(), durations.end(), std::int64_t{0}), To90kHzTicks(stopOf(Frames)));
}

INSTANTIATE_TEST_SUITE_P(FrameRates, SteadyRates,
                         testing::Values(RateCase{"Fps24", 24, 1, 3750}, RateCase{"Fps25", 25, 1, 3600},
                                         RateCase{"Fps30", 30, 1, 3000}, RateCase{"Fps60", 60, 1, 1500},
                                         RateCase{"Fps30000Over1001", 30000, 1001, 3003}),
                         [](const testing::TestParamInfo<RateCase>& info) { return info.param.name; });

} // namespace
