/*
 * Checks both directions of the AudioSpecificConfig code: reading a track's clock out of
 * configuration bytes, and building the bytes for AAC-LC from a rate and a channel count. The
 * reading cases are fixed byte strings with the clock they must give, or none. The building cases
 * compare the bytes and then pass them back through ReadAacTrackClock, so the two functions must
 * agree on the layout.
 */
#include "core/aac/audio_specific_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The clock pairs the core's sampling rate with the samples in a frame. For {0x12, 0x14} the bits
// are 00010 0100 0010 1: object type 2, rate index 4 for 44100, two channels, and a set
// frameLengthFlag, which makes the frame 960 samples instead of 1024.
struct ClockCase {
    std::string name;
    Bytes configuration;
    // None for bytes that are empty or end inside a field, for a rate of zero or a reserved index,
    // and for an object type that is not AAC.
    std::optional<AacTrackClock> clock;
};

class TrackClocks : public testing::TestWithParam<ClockCase> {};

TEST_P(TrackClocks, AreTheCoreRateAndTheFrameLength)
{
    // Compares the optionals whole, so a clock where none is expected fails as well as a wrong
    // one.
    EXPECT_EQ(ReadAacTrackClock(GetParam().configuration), GetParam().clock);
}

// Object type, rate index (or 0xF and 24 bits), channels; for SBR and PS the
// extension's rate and the core's object type; then frameLengthFlag.
INSTANTIATE_TEST_SUITE_P(
    Configurations, TrackClocks,
    testing::Values(ClockCase{"Lc48000", {0x11, 0x90}, AacTrackClock{48000, 1024}},
                    ClockCase{"Lc44100", {0x12, 0x10}, AacTrackClock{44100, 1024}},
                    ClockCase{"Lc960SampleFrames", {0x12, 0x14}, AacTrackClock{44100, 960}},
                    // Backward-compatible SBR signalling after the GASpecificConfig
                    // changes nothing of the core's clock.
                    ClockCase{"LcWithSbrSignalledAfterIt", {0x13, 0x88, 0x56, 0xE5, 0xA5}, AacTrackClock{22050, 1024}},
                    ClockCase{"SbrAt24000Doubled", {0x2B, 0x11, 0x88, 0x00}, AacTrackClock{24000, 1024}},
                    ClockCase{"ParametricStereo", {0xEB, 0x09, 0x88, 0x00}, AacTrackClock{24000, 1024}},
                    ClockCase{"ExplicitRate", {0x17, 0x80, 0x30, 0xD4, 0x10}, AacTrackClock{25000, 1024}},
                    ClockCase{"LowDelay", {0xB9, 0x90}, AacTrackClock{48000, 512}},
                    ClockCase{"EnhancedLowDelayEscaped", {0xF8, 0xE6, 0x30}, AacTrackClock{48000, 480}},
                    ClockCase{"Empty", {}, std::nullopt}, ClockCase{"CutInTheRate", {0x17, 0x80}, std::nullopt},
                    ClockCase{"ExplicitRateOfZero", {0x17, 0x80, 0x00, 0x00, 0x10}, std::nullopt},
                    ClockCase{"ReservedRateIndex", {0x16, 0x90}, std::nullopt},
                    ClockCase{"NotAac", {0x41, 0x90}, std::nullopt}),
    [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

struct BuildCase {
    std::string name;
    std::uint32_t rate;
    std::uint32_t channels;
    // None when the rate or the channel count cannot be written in a configuration.
    std::optional<Bytes> configuration;
};

class LcConfigurations : public testing::TestWithParam<BuildCase> {};

TEST_P(LcConfigurations, NameTheRateAndChannelsOrAreNone)
{
    const std::optional<BuiltAudioSpecificConfig> built =
        BuildLcAudioSpecificConfig(GetParam().rate, GetParam().channels);
    // Must stop the test on a mismatch, since the expected bytes are dereferenced below whenever
    // something was built.
    ASSERT_EQ(built.has_value(), GetParam().configuration.has_value());
    if (built) {
        const std::span<const std::uint8_t> bytes = built->View();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), *GetParam().configuration);
        // Object type 2 is built with a clear frameLengthFlag, so the frame length read back is
        // 1024 at each rate.
        EXPECT_EQ(ReadAacTrackClock(bytes), (AacTrackClock{GetParam().rate, 1024}));
    }
}

// Eight channels are written as configuration 7 (0x11 0xB8 is 00010 0011 0111 000), and a count of
// seven has no configuration here. 25000 has no index, so index 0xF and the rate in 24 bits are
// written; 1u << 24 is one more than those bits can hold.
INSTANTIATE_TEST_SUITE_P(RatesAndChannels, LcConfigurations,
                         testing::Values(BuildCase{"Stereo44100", 44100, 2, Bytes{0x12, 0x10}},
                                         BuildCase{"Stereo48000", 48000, 2, Bytes{0x11, 0x90}},
                                         BuildCase{"Mono32000", 32000, 1, Bytes{0x12, 0x88}},
                                         BuildCase{"SixChannels96000", 96000, 6, Bytes{0x10, 0x30}},
                                         BuildCase{"EightChannelsAsSeven", 48000, 8, Bytes{0x11, 0xB8}},
                                         BuildCase{"RateWithoutAnIndex", 25000, 2, Bytes{0x17, 0x80, 0x30, 0xD4, 0x10}},
                                         BuildCase{"NoRate", 0, 2, std::nullopt},
                                         BuildCase{"RateBeyond24Bits", 1u << 24, 2, std::nullopt},
                                         BuildCase{"NoChannels", 48000, 0, std::nullopt},
                                         BuildCase{"SevenChannels", 48000, 7, std::nullopt},
                                         BuildCase{"NineChannels", 48000, 9, std::nullopt}),
                         [](const testing::TestParamInfo<BuildCase>& info) { return info.param.name; });

} // namespace
} // namespace orvelle
