// The media types the output pins offer, read back the way the muxer reads
// a connection's format block.
#include "tools/mp4mux/stream_formats.h"

#include "core/format_blocks.h"
#include "platform/native/testing/faults.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvelle {
namespace {

// Builds media types from stream facts and checks them from two sides: through the readers that
// parse a format block, and by copying the block into the Windows structure to look at fields the
// readers do not return. This helper links the two, passing on the type's format kind, size and
// pointer without copying the block, so the type must outlive the result. The last test covers
// reuse of a record and a failed allocation.
FormatBlock BlockOf(const AM_MEDIA_TYPE& type)
{
    return {type.formattype, type.cbFormat, type.pbFormat};
}

TEST(StreamFormats, VideoTypeCarriesThePictureSizeAndTheFrameDuration)
{
    VideoStreamFacts facts;
    facts.width = 1920;
    facts.height = 1080;
    MediaTypeRecord type;
    ASSERT_EQ(MakeVideoType(facts, FrameRate{30000, 1001}, type), S_OK);

    EXPECT_EQ(type.majortype, MEDIATYPE_Video);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_H264);
    EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(type.bFixedSizeSamples, FALSE);
    EXPECT_EQ(type.bTemporalCompression, TRUE);
    // Asserted before the copy below, which would otherwise read past a shorter block. The exact
    // size also shows that nothing is appended to the header.
    ASSERT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
    const VideoFormat read = ReadVideoFormat(BlockOf(type));
    ASSERT_TRUE(read.present);
    EXPECT_EQ(read.width, 1920);
    EXPECT_EQ(read.height, 1080);
    EXPECT_EQ(read.avgTimePerFrame, 333667); // 1001/30000 s in 100 ns units, rounded

    VIDEOINFOHEADER header;
    // Copied out because the block is plain bytes, with no promise to the compiler that a header
    // object lives there.
    std::memcpy(&header, type.pbFormat, sizeof(header));
    EXPECT_EQ(header.bmiHeader.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(header.bmiHeader.biCompression, 0x34363248u); // "H264"
    EXPECT_EQ(header.rcSource.right, 1920);
    EXPECT_EQ(header.rcSource.bottom, 1080);
}

TEST(StreamFormats, HevcVideoTypeIsTheHevcSubtype)
{
    VideoStreamFacts facts;
    facts.codec = VideoCodec::H265;
    facts.width = 3840;
    facts.height = 2160;
    MediaTypeRecord type;
    ASSERT_EQ(MakeVideoType(facts, FrameRate{60, 1}, type), S_OK);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_HEVC);
    VIDEOINFOHEADER header;
    ASSERT_EQ(type.cbFormat, sizeof(header));
    std::memcpy(&header, type.pbFormat, sizeof(header));
    EXPECT_EQ(header.bmiHeader.biCompression, 0x43564548u); // "HEVC"
    EXPECT_EQ(header.bmiHeader.biWidth, 3840);
    // 10,000,000 / 60 is 166,666.67, so the duration is rounded to the nearest unit and not cut
    // off.
    EXPECT_EQ(header.AvgTimePerFrame, 166667);
}

TEST(StreamFormats, AudioTypeCarriesTheRateChannelsAndDecoderConfiguration)
{
    AacConfiguration configuration;
    configuration.objectType = 2;
    configuration.sampleRate = 44100;
    configuration.channels = 1;
    configuration.audioSpecificConfig = {0x12, 0x08};
    MediaTypeRecord type;
    ASSERT_EQ(MakeAudioType(configuration, type), S_OK);

    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RAW_AAC1);
    EXPECT_EQ(type.formattype, FORMAT_WaveFormatEx);
    // The two configuration bytes follow directly after the fixed structure, where the reader
    // below finds them as extra bytes.
    ASSERT_EQ(type.cbFormat, sizeof(WAVEFORMATEX) + 2);
    const AudioFormat read = ReadAudioFormat(BlockOf(type));
    ASSERT_TRUE(read.present);
    EXPECT_EQ(read.samplesPerSecond, 44100u);
    ASSERT_EQ(read.extraBytes.size(), 2u);
    EXPECT_EQ(read.extraBytes[0], 0x12);
    EXPECT_EQ(read.extraBytes[1], 0x08);

    WAVEFORMATEX wave;
    std::memcpy(&wave, type.pbFormat, sizeof(wave));
    // The codec is named twice, by the subtype above and by this tag, and the two have to agree.
    EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_RAW_AAC1);
    EXPECT_EQ(wave.nChannels, 1);
}

TEST(StreamFormats, ReplaceWhatTheRecordHeldAndReportMissingMemory)
{
    VideoStreamFacts facts;
    facts.width = 320;
    facts.height = 240;
    MediaTypeRecord type;
    ASSERT_EQ(MakeVideoType(facts, FrameRate{25, 1}, type), S_OK);
    // Fills the same record a second time; the audio type must replace the video type completely,
    // format block included.
    ASSERT_EQ(MakeAudioType(AacConfiguration{}, type), S_OK);
    EXPECT_EQ(type.majortype, MEDIATYPE_Audio);

    // Limits the injected failure to this scope, so other tests allocate as usual.
    test::ScopedFaults faults;
    test::InjectFault(test::FaultSite::TaskMemAlloc, 0);
    EXPECT_EQ(MakeVideoType(facts, FrameRate{25, 1}, type), E_OUTOFMEMORY);
    // After the failure the record is empty: neither the audio block it held before nor a size
    // without a block remains, so its destructor has nothing stale to free.
    EXPECT_EQ(type.cbFormat, 0u);
    EXPECT_EQ(type.pbFormat, nullptr);
}

} // namespace
} // namespace orvelle
