/*
 * Checks that the two readers report a format as present only if the block has the right type and
 * is long enough for what it claims to hold. Most cases start from a well-formed fixture and spoil
 * it in one way, by length, by type or by claimed size, so a refusal has a single cause. The
 * parameterised tests compare values only where a format is expected, and null blocks have tests
 * of their own.
 */
#include "core/format_blocks.h"

#include "tests/core/core_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orvelle::FormatBlock;
using orvelle::ReadAudioFormat;
using orvelle::ReadVideoFormat;
using orvelle::test::FormatFixture;
using orvelle::test::Mpeg2VideoFormat;
using orvelle::test::VideoInfo2Format;
using orvelle::test::VideoInfoFormat;
using orvelle::test::WaveFormat;

// Works on its own copy of the fixture. The count must not exceed the block's size, or the
// unsigned subtraction wraps to a huge length.
FormatFixture Shortened(FormatFixture fixture, std::size_t by)
{
    fixture.bytes.resize(fixture.bytes.size() - by);
    return fixture;
}

// The bytes stay whole, so only the type can be the reason for a refusal.
FormatFixture Retyped(FormatFixture fixture, const GUID& formatType)
{
    fixture.formatType = formatType;
    return fixture;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct VideoCase {
    std::string name;
    FormatFixture fixture;
    bool present;
};

class VideoFormatCases : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoFormatCases, ReadsTheBitmapHeaderOnlyFromAWholeBlockOfItsType)
{
    const orvelle::VideoFormat format = ReadVideoFormat(GetParam().fixture.Block());
    EXPECT_EQ(format.present, GetParam().present);
    if (GetParam().present) {
        // Distinct values show that each layout's bitmap header was found.
        EXPECT_EQ(format.width, 1920);
        // The sign must survive the reading: in a bitmap header a negative height marks a picture
        // stored from the top row down.
        EXPECT_EQ(format.height, -1080);
        EXPECT_EQ(format.avgTimePerFrame, 333333);
    }
}

// The cuts of 4 and 5 bytes fix the exact bound for Mpeg2Video: the block is still accepted
// without its last four bytes, but not with one byte less. The other two layouts need their full
// length, so a single missing byte is enough.
INSTANTIATE_TEST_SUITE_P(
    Layouts, VideoFormatCases,
    testing::Values(VideoCase{"VideoInfo", VideoInfoFormat(1920, -1080, 333333), true},
                    VideoCase{"VideoInfo2", VideoInfo2Format(1920, -1080, 333333), true},
                    VideoCase{"Mpeg2Video", Mpeg2VideoFormat(1920, -1080, 333333), true},
                    VideoCase{"Mpeg2VideoWithoutSequenceHeader", Shortened(Mpeg2VideoFormat(1920, -1080, 333333), 4),
                              true},
                    VideoCase{"VideoInfoOneByteShort", Shortened(VideoInfoFormat(1920, -1080), 1), false},
                    VideoCase{"VideoInfo2OneByteShort", Shortened(VideoInfo2Format(1920, -1080), 1), false},
                    VideoCase{"Mpeg2VideoTooShort", Shortened(Mpeg2VideoFormat(1920, -1080), 5), false},
                    VideoCase{"VideoInfoBlockLabelledWaveFormat",
                              Retyped(VideoInfoFormat(1920, -1080), FORMAT_WaveFormatEx), false},
                    VideoCase{"NoFormatType", Retyped(VideoInfoFormat(1920, -1080), GUID_NULL), false}),
    [](const testing::TestParamInfo<VideoCase>& info) { return info.param.name; });

TEST(VideoFormat, NullBlockIsAbsentWhateverItsType)
{
    // The length of 4096 would be ample, so only the null pointer can make the block absent.
    EXPECT_FALSE(ReadVideoFormat(FormatBlock{FORMAT_VideoInfo, 4096, nullptr}).present);
}

struct AudioCase {
    std::string name;
    FormatFixture fixture;
    bool present;
    std::size_t extraBytes;
};

class AudioFormatCases : public testing::TestWithParam<AudioCase> {};

TEST_P(AudioFormatCases, ReadsTheExtraBytesOnlyWhenTheyLieInsideTheBlock)
{
    const orvelle::AudioFormat format = ReadAudioFormat(GetParam().fixture.Block());
    EXPECT_EQ(format.present, GetParam().present);
    if (GetParam().present) {
        EXPECT_EQ(format.samplesPerSecond, 44100u);
        ASSERT_EQ(format.extraBytes.size(), GetParam().extraBytes);
        // The extra bytes are a view into the fixture's own block, not a copy, and begin right
        // after the 18-byte header. This holds even when there are none.
        EXPECT_EQ(format.extraBytes.data(), GetParam().fixture.bytes.data() + 18);
    }
}

FormatFixture WithClaimedExtraBytes(FormatFixture fixture, WORD cbSize)
{
    // The claimed count is the header's last field, stored low byte first: 3 becomes 03 00. The
    // block's real length stays as it was, so the two can disagree.
    fixture.bytes[16] = static_cast<BYTE>(cbSize);
    fixture.bytes[17] = static_cast<BYTE>(cbSize >> 8);
    return fixture;
}

// With two extra bytes the block is 20 bytes long. Claiming 3 would need 21, and the whole format
// is then refused, not cut down to the two bytes that are there.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AudioFormatCases,
    testing::Values(AudioCase{"NoExtraBytes", WaveFormat(44100, {}), true, 0},
                    AudioCase{"TwoExtraBytes", WaveFormat(44100, {0x12, 0x10}), true, 2},
                    AudioCase{"ExtraBytesPastTheBlock", WithClaimedExtraBytes(WaveFormat(44100, {0x12, 0x10}), 3),
                              false, 0},
                    AudioCase{"ClaimingAllOfMemory", WithClaimedExtraBytes(WaveFormat(44100, {}), 0xFFFF), false, 0},
                    AudioCase{"HeaderOneByteShort", Shortened(WaveFormat(44100, {}), 1), false, 0},
                    AudioCase{"WrongFormatType", Retyped(WaveFormat(44100, {0x12, 0x10}), FORMAT_VideoInfo), false, 0}),
    [](const testing::TestParamInfo<AudioCase>& info) { return info.param.name; });

TEST(AudioFormat, NullBlockIsAbsent)
{
    // A length of 20 would hold the header and two extra bytes, so the null pointer alone decides.
    EXPECT_FALSE(ReadAudioFormat(FormatBlock{FORMAT_WaveFormatEx, 20, nullptr}).present);
}

} // namespace
