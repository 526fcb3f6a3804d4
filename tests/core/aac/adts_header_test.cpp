/*
 * Checks that an ADTS header is read into the fields that frame an AAC stream and configure its
 * decoder. Reading and judging are two steps: ParseAdtsHeader gives a header or none, and
 * ProblemOf then says whether a frame with that header can be taken, so a header can be read and
 * still be refused. Header builds the input from field values, so each expectation can be compared
 * with what was put in.
 */
#include "core/aac/adts_header.h"

#include "tests/core/adts_frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvelle {
namespace {

std::vector<std::uint8_t> Header(bool crc, std::uint8_t objectType, std::uint8_t rateIndex, std::uint8_t channels,
                                 std::uint32_t frameLength, std::uint32_t rawBlocks = 1)
{
    return test::AdtsHeaderBytes({objectType, rateIndex, channels}, frameLength, crc, rawBlocks);
}

TEST(AdtsHeader, ReadsTheFieldsThatFrameAndConfigureTheStream)
{
    const std::optional<AdtsHeader> plain = ParseAdtsHeader(Header(false, 2, 3, 2, 300));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->objectType, 2);
    EXPECT_EQ(plain->samplingFrequencyIndex, 3);
    EXPECT_EQ(plain->SampleRate(), 48000u);
    EXPECT_EQ(plain->channelConfiguration, 2);
    EXPECT_EQ(plain->frameLength, 300u);
    EXPECT_EQ(plain->HeaderLength(), 7u);
    // Five bits of object type, four of rate index and four of channels: 00010 0011 0010 and three
    // zero bits make 0x11 0x90.
    EXPECT_EQ(plain->AudioSpecificConfig(), (std::array<std::uint8_t, 2>{0x11, 0x90}));
    EXPECT_EQ(ProblemOf(*plain), AdtsHeaderProblem::None);

    // 8191 is the most the 13-bit length field holds, and channel configuration 7 stands for eight
    // channels.
    const std::optional<AdtsHeader> withCrc = ParseAdtsHeader(Header(true, 2, 4, 7, 8191));
    ASSERT_TRUE(withCrc);
    EXPECT_EQ(withCrc->HeaderLength(), 9u);
    EXPECT_EQ(withCrc->frameLength, 8191u);
    EXPECT_EQ(withCrc->Channels(), 8u);
    EXPECT_EQ(withCrc->AudioSpecificConfig(), (std::array<std::uint8_t, 2>{0x12, 0x38}));
    EXPECT_FALSE(plain->SameConfiguration(*withCrc));
    // Frame length and CRC differ here, but neither is part of the configuration.
    EXPECT_TRUE(plain->SameConfiguration(*ParseAdtsHeader(Header(true, 2, 3, 2, 17))));
}

TEST(AdtsHeader, IsNoneWithoutItsSyncWordOrWhole)
{
    std::vector<std::uint8_t> header = Header(false, 2, 3, 2, 300);
    // One byte short of the seven that the shortest header takes.
    EXPECT_FALSE(ParseAdtsHeader(std::span(header).first(6)));
    // The sync bits stay set; only the layer bits, which are zero in ADTS, become 11.
    header[1] = 0xF6; // layer 3
    EXPECT_FALSE(ParseAdtsHeader(header));
    EXPECT_FALSE(ParseAdtsHeader(std::vector<std::uint8_t>(7, 0)));
    // A single 0xFF may be the start of a sync word cut by the end of the data, so it counts; no
    // bytes at all do not.
    EXPECT_TRUE(StartsWithAdtsSync(std::vector<std::uint8_t>{0xFF}));
    EXPECT_FALSE(StartsWithAdtsSync(std::vector<std::uint8_t>{}));
}

struct ProblemCase {
    std::string name;
    std::vector<std::uint8_t> header;
    AdtsHeaderProblem problem;
};

class AdtsHeaderProblems : public testing::TestWithParam<ProblemCase> {};

TEST_P(AdtsHeaderProblems, NameWhatKeepsTheFrameFromBeingTaken)
{
    const std::optional<AdtsHeader> header = ParseAdtsHeader(GetParam().header);
    ASSERT_TRUE(header);
    EXPECT_EQ(ProblemOf(*header), GetParam().problem);
}

// A length of 7, or 9 with the CRC, covers the header alone and leaves no byte of audio.
INSTANTIATE_TEST_SUITE_P(
    Headers, AdtsHeaderProblems,
    testing::Values(
        ProblemCase{"ReservedRate", Header(false, 2, 13, 2, 300), AdtsHeaderProblem::ReservedSamplingFrequency},
        ProblemCase{"ChannelsInTheFrame", Header(false, 2, 3, 0, 300), AdtsHeaderProblem::ChannelsInStream},
        ProblemCase{"TwoRawBlocks", Header(false, 2, 3, 2, 300, 2), AdtsHeaderProblem::SeveralRawDataBlocks},
        ProblemCase{"LengthOfTheHeaderAlone", Header(false, 2, 3, 2, 7), AdtsHeaderProblem::FrameNoLongerThanHeader},
        ProblemCase{"LengthOfTheHeaderAndCrc", Header(true, 2, 3, 2, 9), AdtsHeaderProblem::FrameNoLongerThanHeader}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return info.param.name; });

} // namespace
} // namespace orvelle
