// Whole recordings of real encoder output (libx264, libx265, AAC)
// repackaged into each dialect an encoder may speak, through the filter
// inside the process: the pictures decode to the encoder's own (framemd5),
// every sample is the encoder's access unit or raw frame to the byte, and the tracks last what the streams
// last, also when the configuration signals SBR, in ffprobe, mp4box.js and
// GStreamer alike.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/box_reader.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/readers.h"
#include "tests/support/recording_checks.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace orvelle::test {
namespace {

// Sends known encoder output through the muxer once per way of packaging it and compares the
// finished file with what went in. Cases builds the table of runs; for each, the DialectRecording
// fixture looks up the two dialects and the encodes and derives the stream shapes for the
// connection types. The test connects both pins and names the file, then the samples are
// delivered, and only after that do the readers open the file. The encodes are thus both input and
// yardstick. LostTrackRecording drives the filter itself, from one thread.
constexpr H264Options VideoOptions{
    .width = 320, .height = 240, .framesPerSecond = 25, .frames = 30, .keyFrameInterval = 15};
// One-byte lengths hold units of at most 255 bytes: small slices, and no SEI
// (the encoder's own is longer).
constexpr H264Options SmallUnitOptions{.width = 320,
                                       .height = 240,
                                       .framesPerSecond = 25,
                                       .frames = 30,
                                       .keyFrameInterval = 15,
                                       .x264Params = "slice-max-size=200",
                                       .bitstreamFilter = "filter_units=remove_types=6"};
// Without B-frames, as the H.264 streams: the samples are timed in decoding
// order. A CRA picture after 15 pictures.
constexpr H265Options HevcOptions{.frames = 30, .keyFrameInterval = 15, .x265Params = "bframes=0"};
// 1.2 s of sound, as long as 30 pictures at 25 per second.
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 1200};
// Built from cbSize 0, the fixed 44.1 kHz stereo configuration left most of
// this undecodable.
constexpr AacOptions MonoAt32000{.sampleRate = 32000, .channels = 1, .milliseconds = 1200};
// The core of an SBR configuration at 48 kHz.
constexpr AacOptions StereoAt24000{.sampleRate = 24000, .channels = 2, .milliseconds = 1200};
// In units of 100 ns: 10,000,000 / 25 = 400,000 without a remainder, so start times made by
// repeated addition do not drift.
constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / VideoOptions.framesPerSecond;

using VideoOptionsOfACodec = std::variant<H264Options, H265Options>;

// The dialects are held by name and looked up by the fixture. The pointers are not copies of the
// text, so the names must outlive the registered cases.
struct DialectCase {
    // Becomes both the test's name and the output file's, so no two cases may share it.
    std::string name;
    const char* video;
    // The alternative held picks the encoder, while the dialect's codec picks the parser, so the
    // two must agree.
    VideoOptionsOfACodec videoOptions;
    const char* audio;
    AacOptions audioOptions;
};

// The codec is asked first, so an H.265 dialect gets HevcOptions whatever its length size. For
// H.264 only one-byte lengths need the small slices.
VideoOptionsOfACodec VideoOptionsFor(const VideoDialect& dialect)
{
    if (dialect.codec == VideoCodec::H265) {
        return HevcOptions;
    }
    return dialect.lengthSize == 1 ? SmallUnitOptions : VideoOptions;
}

// Varies one side at a time against a fixed partner: V video and A audio dialects give V + A + 1
// cases rather than V times A. The prefixes keep the names of the two loops apart.
std::vector<DialectCase> Cases()
{
    std::vector<DialectCase> cases;
    for (const VideoDialect& dialect : VideoDialects()) {
        cases.push_back({std::string("Video") + dialect.name, dialect.name, VideoOptionsFor(dialect),
                         "RawAacWithConfiguration", AudioOptions});
    }
    for (const AudioDialect& dialect : AudioDialects()) {
        // A dialect that signals SBR is fed frames of the half-rate core, 24,000 Hz, which the
        // test expects a reader to report as 48,000 Hz.
        cases.push_back({std::string("Audio") + dialect.name, "H264InVideoInfo", VideoOptions, dialect.name,
                         dialect.signalsSbr ? StereoAt24000 : AudioOptions});
    }
    cases.push_back({"AudioRawAacWithoutConfigurationMonoAt32000", "H264InVideoInfo", VideoOptions,
                     "RawAacWithoutConfiguration", MonoAt32000});
    return cases;
}

class DialectRecording : public LiveObjectsBalanced, public testing::WithParamInterface<DialectCase> {
protected:
    // The lambda spells out its reference return type because a deduced one would yield a copy,
    // and the member is a reference that must bind to the encode itself.
    DialectRecording()
        : videoDialect(VideoDialectNamed(GetParam().video)), audioDialect(AudioDialectNamed(GetParam().audio)),
          videoInput(std::visit([](const auto& options) -> const EncodedVideo& { return EncodedVideoOf(options); },
                                GetParam().videoOptions)),
          audioInput(EncodedAudioOf(GetParam().audioOptions))
    {
        filter->JoinFilterGraph(&graph, OLESTR("Muxer"));
        // Size and frame duration come from VideoOptions for H.265 too, so HevcOptions has to
        // encode at that same size.
        videoShape = {VideoOptions.width, VideoOptions.height, FrameDuration,
                      FindFirstParameterSets(videoInput.stream, videoDialect.codec)};
        audioShape = {audioInput.adts.sampleRate, audioInput.adts.channels, audioInput.adts.audioSpecificConfig};
    }
    // Runs before any member is destroyed, so the filter leaves the graph while both still exist.
    // By DirectShow convention a filter holds its graph without a reference count.
    ~DialectRecording() override { filter->JoinFilterGraph(nullptr, nullptr); }

    // ASSERT_EQ leaves only this function: after a refused sample neither the rest nor the end of
    // stream is sent.
    void StreamVideo()
    {
        REFERENCE_TIME start = 0;
        for (const Bytes& sample : videoInput.samples) {
            ASSERT_EQ(video.Deliver(RepackAccessUnit(videoDialect, sample), start, start + FrameDuration), S_OK);
            start += FrameDuration;
        }
        EXPECT_EQ(video.SendEndOfStream(), S_OK);
    }

    void StreamAudio()
    {
        // Uses the core's rate and drops the fraction: at 48,000 Hz a frame lasts 213,333 units,
        // not 213,333.33. Over 60 frames that loses 20 units, or 2 microseconds, far inside the
        // 0.001 s the duration checks allow.
        const REFERENCE_TIME frameDuration = 1024 * UnitsPerSecond / audioShape.sampleRate;
        REFERENCE_TIME start = 0;
        for (const Bytes& frame : audioInput.samples) {
            ASSERT_EQ(audio.Deliver(RepackFrame(audioDialect, audioShape, frame), start, start + frameDuration), S_OK);
            start += frameDuration;
        }
        EXPECT_EQ(audio.SendEndOfStream(), S_OK);
    }

    const VideoDialect& videoDialect;
    const AudioDialect& audioDialect;
    const EncodedVideo& videoInput;
    const EncodedAudio& audioInput;
    VideoShape videoShape;
    AudioShape audioShape;
    // Declared ahead of the graph, the pins and the filter, so it is destroyed after them and COM
    // stays available while they are released.
    ComApartment apartment;
    RecordingGraph graph;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter;
};

// Overloaded by option type, so that one generic lambda can visit either alternative of the
// variant.
std::filesystem::path StreamOf(const H264Options& options)
{
    return H264Stream(options);
}

std::filesystem::path StreamOf(const H265Options& options)
{
    return H265Stream(options);
}

// Finds the track by handler, so callers need not know the track order. The result points into the
// caller's vector, which must outlive it; a missing track throws, which GoogleTest reports as a
// failure.
const TrackIndex& TrackOf(const std::vector<TrackIndex>& tracks, const char* handler)
{
    for (const TrackIndex& track : tracks) {
        if (track.handler == handler) {
            return track;
        }
    }
    throw std::runtime_error(std::string("no ") + handler + " track");
}

TEST_P(DialectRecording, HoldsTheEncodersPicturesAndSoundExactly)
{
    // The extra 1024 bytes leave room for samples that grow when repackaged.
    const std::size_t largest = videoInput.LargestSample() + 1024;
    ASSERT_EQ(video.ConnectTo(filter.Pin(0), VideoDialectType(videoDialect, videoShape), static_cast<LONG>(largest)),
              S_OK);
    ASSERT_EQ(audio.ConnectTo(filter.Pin(1), AudioDialectType(audioDialect, audioShape), 4096), S_OK);
    const std::filesystem::path path = OutputDirectory("filter-dialects") / (GetParam().name + ".mp4");
    // A file left by an earlier run must not pass for this one's.
    std::filesystem::remove(path);
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);

    // The macro ends the test only for fatal failures on the calling thread; one raised on another
    // thread still marks the test as failed, but the checks below run all the same.
    ASSERT_NO_FATAL_FAILURE(RecordOnTwoThreads(
        filter, graph, [this] { StreamVideo(); }, [this] { StreamAudio(); }));

    EXPECT_EQ(DecodeErrors(path), "");
    // The right-hand side decodes the encoder's stream as it was before any repackaging.
    EXPECT_EQ(PictureHashes(path), PictureHashes(std::visit([](const auto& options) { return StreamOf(options); },
                                                            GetParam().videoOptions)));

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    const TrackIndex& videoTrack = TrackOf(tracks, "vide");
    const std::vector<Bytes> pictures = ReadSampleBytes(path, videoTrack);
    // Has to be fatal, because the loop indexes the encoder's units by picture.
    ASSERT_EQ(pictures.size(), videoInput.units.size());
    const bool hevc = videoDialect.codec == VideoCodec::H265;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const AccessUnit& unit = videoInput.units[i];
        EXPECT_EQ(pictures[i], hevc ? H265LengthPrefixed(unit) : LengthPrefixed(unit)) << "picture " << i;
        // The later H.265 key picture is a CRA, which is IRAP but not IDR, so an IDR test would
        // wrongly expect no sync sample there.
        EXPECT_EQ(videoTrack.samples[i].sync, hevc ? IsH265Irap(unit) : unit.IsIdr()) << "picture " << i;
    }
    const TrackIndex& audioTrack = TrackOf(tracks, "soun");
    // Compares count, order and bytes at once, so any framing a dialect puts round a frame must be
    // gone from the file.
    EXPECT_EQ(ReadSampleBytes(path, audioTrack), audioInput.samples);

    // The sound lasts what its frames hold of the core's samples, whatever
    // rate the decoder outputs.
    const double frames = static_cast<double>(audioInput.samples.size());
    // With SBR a 24,000 Hz frame of 1024 samples decodes to 2048 at 48,000 Hz, and both last 42.7
    // ms. Dividing 1024 by the output rate would expect half the true length.
    const double audioSeconds = frames * 1024 / audioShape.sampleRate;
    const ProbedFile probed = Probe(path);
    for (const ProbedStream& stream : probed.streams) {
        if (stream.codecType == "audio") {
            const std::uint32_t outputRate =
                audioDialect.signalsSbr ? 2 * audioShape.sampleRate : audioShape.sampleRate;
            EXPECT_EQ(stream.sampleRate, static_cast<int>(outputRate));
            EXPECT_EQ(stream.channels, static_cast<int>(audioShape.channels));
            EXPECT_NEAR(stream.seconds, audioSeconds, 0.001);
        } else {
            EXPECT_EQ(stream.width, VideoOptions.width);
            // 30 pictures at 25 per second: 1.2 s.
            EXPECT_NEAR(stream.seconds, static_cast<double>(VideoOptions.frames) / VideoOptions.framesPerSecond, 0.001);
        }
    }
    // Readers may work out the length of an SBR track differently, so two more must arrive at the
    // core's duration.
    if (audioDialect.signalsSbr) {
        for (const ParsedTrack& track : ParseWithMp4BoxJs(path).tracks) {
            if (track.codec.starts_with("mp4a")) {
                EXPECT_NEAR(static_cast<double>(track.duration) / track.timescale, audioSeconds, 0.001);
            }
        }
        EXPECT_NEAR(GstreamerAudioSeconds(path), audioSeconds, 0.001);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialects, DialectRecording, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<DialectCase>& info) { return info.param.name; });

// Parameter sets neither in the format block nor in the samples: the video
// can make no track. The filter says so before the completion, and the audio
// is in the file whole.
class LostTrackRecording : public LiveObjectsBalanced {
protected:
    LostTrackRecording() { filter->JoinFilterGraph(&graph, OLESTR("Muxer")); }
    ~LostTrackRecording() override { filter->JoinFilterGraph(nullptr, nullptr); }

    ComApartment apartment;
    RecordingGraph graph;
    UpstreamPin video;
    UpstreamPin audio;
    OwnedMuxFilter filter;
};

// All the video is delivered before the first audio frame from this one thread, so the test also
// relies on Deliver not waiting for the other pin.
TEST_F(LostTrackRecording, KeepsTheOtherTrackWhole)
{
    const EncodedVideo& videoInput = EncodedVideoOf(VideoOptions);
    const EncodedAudio& audioInput = EncodedAudioOf(AudioOptions);
    const VideoDialect& withoutSets = VideoDialectNamed("H264SetsOnlyInAnAnnexBSequenceHeader");
    // This dialect leaves the parameter sets out of the samples, and the empty list leaves them
    // out of the format block as well.
    const VideoShape noSets{VideoOptions.width, VideoOptions.height, FrameDuration, {}};
    ASSERT_EQ(video.ConnectTo(filter.Pin(0), VideoDialectType(withoutSets, noSets),
                              static_cast<LONG>(videoInput.LargestSample())),
              S_OK);
    // Rate and channels are written out here and must match AudioOptions.
    ASSERT_EQ(audio.ConnectTo(filter.Pin(1), AacType(48000, 2, {0x11, 0x90}), 4096), S_OK);
    const std::filesystem::path path = OutputDirectory("filter-dialects") / "LostVideoTrack.mp4";
    std::filesystem::remove(path);
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);

    ASSERT_EQ(filter->Run(0), S_OK);
    REFERENCE_TIME start = 0;
    for (const Bytes& sample : videoInput.samples) {
        // Samples of the stream that can have no track are still accepted; the loss is reported
        // through the graph's event, not through the delivery.
        ASSERT_EQ(video.Deliver(RepackAccessUnit(withoutSets, sample), start, start + FrameDuration), S_OK);
        start += FrameDuration;
    }
    start = 0;
    for (const Bytes& frame : audioInput.samples) {
        ASSERT_EQ(audio.Deliver(frame, start, start + 1024 * UnitsPerSecond / 48000), S_OK);
        start += 1024 * UnitsPerSecond / 48000;
    }
    ASSERT_EQ(video.SendEndOfStream(), S_OK);
    ASSERT_EQ(audio.SendEndOfStream(), S_OK);
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE));
    ASSERT_EQ(filter->Stop(), S_OK);

    const std::vector<PostedEvent> events = graph.Events();
    // Exactly two events, so the error is posted once for the whole stream and not once per
    // sample.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, EC_ERRORABORT);
    EXPECT_EQ(events[0].param1, static_cast<LONG_PTR>(VideoStreamWithoutTrack));
    EXPECT_EQ(events[1].code, EC_COMPLETE);
    // No video track is expected, and the audio must be complete.
    ExpectWholeRecording(path, {.video = std::nullopt, .audio = AudioOptions});
}

} // namespace
} // namespace orvelle::test
