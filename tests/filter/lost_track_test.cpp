// A stream that received samples but made no track is reported: at its end
// of stream, before the EC_COMPLETE that the other stream's end would bring,
// or at the stop, once a run; a stream with a track, or without samples, is
// not.
#include "tests/core/h265/bitstream_builder.h"
#include "tests/filter/filter_fixtures.h"
#include "tests/support/mp4_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// 400000 units of 100 ns, which is 40 ms.
constexpr REFERENCE_TIME Frame = UnitsPerSecond / 25;

// Holds a function that makes the media type, not the type itself, so copying a stream into a case
// copies no format block and each connection builds its own.
struct Stream {
    TestMediaType (*type)();
    std::vector<Bytes> samples;
};

TestMediaType H264WithoutSequenceHeader()
{
    // The header is zeroed behind its picture description, so the connection brings no parameter
    // sets and a track depends on those inside the samples.
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_MPEG2Video,
                         VideoHeaderBytes(FORMAT_MPEG2Video, Frame));
}
TestMediaType HevcWithoutSequenceHeader()
{
    return TestMediaType(MEDIATYPE_Video, MEDIASUBTYPE_HEVC, FORMAT_MPEG2Video,
                         VideoHeaderBytes(FORMAT_MPEG2Video, Frame));
}
TestMediaType RawAac()
{
    // AacType has default arguments but still three parameters, so it needs this wrapper to fit
    // the pointer in Stream.
    return AacType();
}
TestMediaType AdtsAac()
{
    // Without a format block, the configuration can come only from ADTS headers in the samples.
    return TestMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG_ADTS_AAC);
}

// The first sample carries the SPS and PPS that the format block lacks. The next stream has the
// same slices without them, so the missing sets are the only difference.
const Stream VideoWithTrack{H264WithoutSequenceHeader,
                            {AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), AnnexB({SliceUnit()})}};
const Stream VideoWithoutParameterSets{H264WithoutSequenceHeader, {AnnexB({IdrUnit()}), AnnexB({SliceUnit()})}};
// HEVC's configuration needs a VPS as well.
const Stream HevcWithoutItsVps{HevcWithoutSequenceHeader,
                               {AnnexB({h265::SpsUnit(), h265::PpsUnit(), h265::SliceUnit({})}),
                                AnnexB({h265::SliceUnit({.type = h265::TrailR, .sliceType = h265::SliceP})})}};
// The media type already holds the decoder configuration, so these payloads make a track although
// the same bytes do not in the ADTS stream below.
const Stream AudioWithTrack{RawAac, {{0x21, 0x10}, {0x21, 0x11}}};
// Samples that hold no ADTS frame: no configuration comes.
const Stream AudioWithoutHeaders{AdtsAac, {{0x21, 0x10}, {0x21, 0x11}}};
const Stream Silent{RawAac, {}};

// The name serves as both test name and file name, so it must be unique and hold only letters,
// digits or underscores. An end flag that is false leaves the stream open until Stop.
struct LossCase {
    const char* name;
    Stream video;
    Stream audio;
    bool videoEnds;
    bool audioEnds;
    std::vector<PostedEvent> events; // EC_ERRORABORT and EC_COMPLETE, in order
};

PostedEvent Aborted(HRESULT reason)
{
    // The cast extends the sign: on 64-bit Windows 0x80004005 becomes 0xFFFFFFFF80004005. An
    // expected value built without it would not equal an event posted with the sign extended.
    return {EC_ERRORABORT, static_cast<LONG_PTR>(reason), 0};
}

const PostedEvent Complete{EC_COMPLETE, S_OK, 0};

class LostTracks : public MuxFilterTest, public testing::WithParamInterface<LossCase> {
protected:
    void Deliver(UpstreamPin& pin, const Stream& stream)
    {
        REFERENCE_TIME start = 0;
        for (const Bytes& sample : stream.samples) {
            // Samples follow each other without gaps: the first runs from 0 to 400000, the second
            // from 400000 to 800000.
            ASSERT_EQ(pin.Deliver(sample, start, start + Frame), S_OK);
            start += Frame;
        }
    }

    // The events that tell the end of the recording, without their filter
    // pointer.
    std::vector<PostedEvent> Endings() const
    {
        std::vector<PostedEvent> endings;
        for (const PostedEvent& event : graph.Events()) {
            if (event.code == EC_ERRORABORT || event.code == EC_COMPLETE) {
                endings.push_back({event.code, event.param1, 0});
            }
        }
        return endings;
    }
};

TEST_P(LostTracks, AreReportedBeforeAnyCompletion)
{
    const LossCase& c = GetParam();
    Connect(video, 0, c.video.type());
    Connect(audio, 1, c.audio.type());
    NameOutput(std::string(c.name) + ".mp4");
    ASSERT_EQ(filter->Run(0), S_OK);
    // Both streams deliver everything before either one ends, so neither loss can be put down to
    // samples still to come.
    Deliver(audio, c.audio);
    Deliver(video, c.video);
    // The audio ends first: its end brings nothing while the video streams.
    if (c.audioEnds) {
        ASSERT_EQ(audio.SendEndOfStream(), S_OK);
    }
    if (c.videoEnds) {
        ASSERT_EQ(video.SendEndOfStream(), S_OK);
    }
    // The events are collected after the stop, since a stream that never ended has its loss
    // reported only there.
    ASSERT_EQ(filter->Stop(), S_OK);
    const std::vector<PostedEvent> endings = Endings();
    // The sizes must match before the loop, which indexes the expected events by the position of
    // the actual ones.
    ASSERT_EQ(endings.size(), c.events.size());
    for (std::size_t i = 0; i < endings.size(); ++i) {
        EXPECT_EQ(endings[i].code, c.events[i].code) << i;
        EXPECT_EQ(endings[i].param1, c.events[i].param1) << i;
    }
}

std::vector<LossCase> LossCases()
{
    // The expected order follows the order of the ends. In BothLost the audio's end brings its
    // abort, then the video's end brings the second abort and the completion. Where the video
    // never ends, no completion is expected, only the abort at the stop.
    std::vector<LossCase> cases = {
        {"BothTracksMade", VideoWithTrack, AudioWithTrack, true, true, {Complete}},
        {"VideoWithoutParameterSets",
         VideoWithoutParameterSets,
         AudioWithTrack,
         true,
         true,
         {Aborted(VideoStreamWithoutTrack), Complete}},
        {"AudioWithoutConfiguration",
         VideoWithTrack,
         AudioWithoutHeaders,
         true,
         true,
         {Aborted(AudioStreamWithoutTrack), Complete}},
        {"BothLost",
         VideoWithoutParameterSets,
         AudioWithoutHeaders,
         true,
         true,
         {Aborted(AudioStreamWithoutTrack), Aborted(VideoStreamWithoutTrack), Complete}},
        {"VideoLostAndStoppedBeforeItsEnd",
         VideoWithoutParameterSets,
         AudioWithTrack,
         false,
         true,
         {Aborted(VideoStreamWithoutTrack)}},
        {"NoSamplesNoLoss", VideoWithTrack, Silent, true, true, {Complete}},
    };
    // The HEVC case depends on the library in the build: there are seven cases with it and six
    // without.
    if (BundledMp4Library) {
        cases.push_back({"HevcWithoutItsVps",
                         HevcWithoutItsVps,
                         AudioWithTrack,
                         true,
                         true,
                         {Aborted(VideoStreamWithoutTrack), Complete}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, LostTracks, testing::ValuesIn(LossCases()),
                         [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

// This test shares the fixture but has no parameter, so it must not call GetParam.
TEST_F(LostTracks, ALossIsToldOnceARunAndAgainInTheNext)
{
    Connect(video, 0, H264WithoutSequenceHeader());
    NameOutput("told-once.mp4");
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(video.Commit(), S_OK);
        ASSERT_EQ(filter->Run(0), S_OK);
        Deliver(video, VideoWithoutParameterSets);
        ASSERT_EQ(video.SendEndOfStream(), S_OK);
        ASSERT_EQ(filter->Stop(), S_OK);
        // The graph keeps its events across runs, so the count is cumulative: 1 after the first
        // run, 2 after the second. Telling the loss at both the end of stream and the stop would
        // already give 2 in the first.
        EXPECT_EQ(graph.CountOf(EC_ERRORABORT), run + 1);
    }
}

} // namespace
} // namespace orvelle::test
