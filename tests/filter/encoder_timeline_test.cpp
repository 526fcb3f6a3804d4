// Encoder output through the filter as encoder filters deliver it: libx264
// with its default B-frames (a pyramid), each access unit in decode order
// stamped with its presentation time, and AAC frames stamped from the time
// their stream starts. The file must present every picture and every sound
// at those times and decode to the very pictures the encoder made; ffmpeg's
// own MP4 of the same encode is the reference.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/mp4_library.h"
#include "tests/support/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvelle::test {
namespace {

// Feeds timed encoder output to the muxer and checks when, and in what order, the file presents
// it. EncodedPictures pairs the reference's access units with its presentation times, and the
// EncoderTimeline fixture delivers them beside optional AAC frames. Connect comes first and once;
// each RecordAgain then names a file, runs, streams from two threads, waits for completion and
// stops, so one connection can serve several recordings. The tests built on it cover reordered
// pictures, tracks that start apart, the order of arrival, and parameter sets that change midway.
constexpr H264Options VideoOptions{
    .width = 320, .height = 240, .framesPerSecond = 25, .frames = 60, .keyFrameInterval = 30, .bFrames = 3};
// 2.4 s, as long as 60 pictures at 25 per second.
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 2400};
constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / VideoOptions.framesPerSecond;
// About 11 microseconds, the rounding allowed when times from two files are compared in seconds.
constexpr double Tick = 1.0 / 90000;

// The start is in units of 100 ns. In a list of pictures it need not rise, because the list is in
// decode order.
struct TimedSample {
    Bytes bytes;
    REFERENCE_TIME start = 0;
};

// The reference's access units in decode order, each stamped with the
// presentation time the reference gives it, `offset` later.
std::vector<TimedSample> EncodedPictures(REFERENCE_TIME offset)
{
    const ReferenceMp4Options reference{.video = VideoOptions};
    const Bytes stream = ReadFileBytes(ReferenceAnnexB(reference));
    const std::vector<AccessUnit> units = SplitAccessUnits(stream);
    // Packets come in decode order like the access units, so the two lists are paired by index.
    const std::vector<ProbedPacket> packets = ProbePackets(ReferenceMp4(reference), 0);
    const int timeBase = Probe(ReferenceMp4(reference)).streams.at(0).timeBaseDenominator;
    // A different count would stamp pictures with their neighbours' times, and a time base of zero
    // would divide by zero below.
    if (units.size() != packets.size() || timeBase <= 0) {
        throw std::runtime_error("the reference's packets do not match its access units");
    }
    std::vector<TimedSample> pictures;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Multiplies before dividing to keep the precision. With a time base of 12,800, for
        // instance, a pts of 1,024 gives 1,024 * 10,000,000 / 12,800 = 800,000 units, or 80 ms.
        pictures.push_back({AnnexBBytes(units[i]), offset + packets[i].pts * UnitsPerSecond / timeBase});
    }
    return pictures;
}

class EncoderTimeline : public LiveObjectsBalanced {
protected:
    EncoderTimeline() { filter->JoinFilterGraph(&graph, OLESTR("Muxer")); }
    // The filter lets go of the graph here, before the members are destroyed.
    ~EncoderTimeline() override { filter->JoinFilterGraph(nullptr, nullptr); }

    // Which stream reaches the filter first.
    enum class Arrival {
        // Neither thread waits, so the scheduler decides how the samples interleave.
        Together,
        VideoFirst, // whole, ended, before the audio begins
        // The mirror image: the audio is delivered and ended before the first picture.
        AudioFirst,
    };

    // Connects the pins, then records once.
    std::filesystem::path Record(const std::string& name, const std::vector<TimedSample>& pictures,
                                 std::optional<REFERENCE_TIME> audioStart)
    {
        // Without an audio start the second pin stays unconnected, and completion then depends on
        // the video alone.
        Connect(pictures, audioStart.has_value());
        return RecordAgain(name, pictures, audioStart, Arrival::Together);
    }

    void Connect(const std::vector<TimedSample>& pictures, bool withAudio)
    {
        // The buffer size is settled at connection, so the pictures passed here must include the
        // largest one that any later recording on this connection delivers.
        std::size_t largest = 0;
        for (const TimedSample& picture : pictures) {
            largest = std::max(largest, picture.bytes.size());
        }
        EXPECT_EQ(videoPin.ConnectTo(filter.Pin(0), H264Type(FrameDuration, VideoOptions.width, VideoOptions.height),
                                     static_cast<LONG>(largest)),
                  S_OK);
        if (withAudio) {
            const EncodedAudio& audio = EncodedAudioOf(AudioOptions);
            const auto& config = audio.adts.audioSpecificConfig;
            // The type is taken from the encode's own header data, so it cannot disagree with the
            // frames that follow.
            EXPECT_EQ(audioPin.ConnectTo(filter.Pin(1),
                                         AacType(audio.adts.sampleRate, static_cast<WORD>(audio.adts.channels),
                                                 {config[0], config[1]}),
                                         4096),
                      S_OK);
        }
    }

    // Streams the pictures and, if given, the audio from two streaming
    // threads, ends both streams and stops once the filter completes.
    std::filesystem::path RecordAgain(const std::string& name, const std::vector<TimedSample>& pictures,
                                      std::optional<REFERENCE_TIME> audioStart, Arrival arrival)
    {
        const std::filesystem::path path = OutputDirectory("filter") / (name + ".mp4");
        std::filesystem::remove(path);
        EXPECT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);
        // Both pins are committed on this thread before the streaming threads exist, so no
        // delivery can come earlier.
        EXPECT_EQ(videoPin.Commit(), S_OK);
        if (audioStart) {
            EXPECT_EQ(audioPin.Commit(), S_OK);
        }
        // The graph keeps the events of earlier recordings, so this one is checked by the
        // increase: a third recording starts at 2 and must end at 3.
        const std::size_t completedBefore = static_cast<std::size_t>(graph.CountOf(EC_COMPLETE));
        EXPECT_EQ(filter->Run(0), S_OK);
        // Holds back whichever stream comes second; the other thread opens it after its end of
        // stream. The threads use it by reference, so both are joined before it goes out of scope.
        std::latch firstDone(arrival == Arrival::Together ? 0 : 1);
        std::thread video([&] {
            if (arrival == Arrival::AudioFirst) {
                firstDone.wait();
            }
            for (const TimedSample& picture : pictures) {
                // EXPECT rather than ASSERT: returning early from the thread would leave the latch
                // closed and the audio thread waiting forever.
                EXPECT_EQ(videoPin.Deliver(picture.bytes, picture.start, picture.start + FrameDuration), S_OK);
            }
            EXPECT_EQ(videoPin.SendEndOfStream(), S_OK);
            if (arrival == Arrival::VideoFirst) {
                firstDone.count_down();
            }
        });
        std::thread sound([&] {
            if (!audioStart) {
                if (arrival == Arrival::AudioFirst) {
                    // With no audio to send, the video thread still waits for this latch and would
                    // hang without the count.
                    firstDone.count_down();
                }
                return;
            }
            if (arrival == Arrival::VideoFirst) {
                firstDone.wait();
            }
            const EncodedAudio& audio = EncodedAudioOf(AudioOptions);
            // 1024 samples at 48,000 Hz last 213,333 units, with the fraction dropped.
            const REFERENCE_TIME frameDuration = 1024 * UnitsPerSecond / audio.adts.sampleRate;
            REFERENCE_TIME start = *audioStart;
            for (const Bytes& frame : audio.samples) {
                EXPECT_EQ(audioPin.Deliver(frame, start, start + frameDuration), S_OK);
                start += frameDuration;
            }
            EXPECT_EQ(audioPin.SendEndOfStream(), S_OK);
            if (arrival == Arrival::AudioFirst) {
                // Counted down only after the end of stream, so the first picture meets an audio
                // stream that is already over.
                firstDone.count_down();
            }
        });
        video.join();
        sound.join();
        EXPECT_TRUE(graph.WaitFor(EC_COMPLETE));
        EXPECT_EQ(static_cast<std::size_t>(graph.CountOf(EC_COMPLETE)), completedBefore + 1);
        // Callers read the file as soon as this function returns, so the filter has to be stopped
        // first.
        EXPECT_EQ(filter->Stop(), S_OK);
        // Counts from the start of the test, so it also covers every earlier recording on this
        // fixture.
        EXPECT_EQ(graph.CountOf(EC_ERRORABORT), 0);
        return path;
    }

    ComApartment apartment;
    RecordingGraph graph;
    UpstreamPin videoPin;
    UpstreamPin audioPin;
    OwnedMuxFilter filter;
};

TEST_F(EncoderTimeline, ReorderedVideoPresentsEveryPictureAtTheEncodersTimeAsTheReferenceDoes)
{
    const ReferenceMp4Options reference{.video = VideoOptions};
    const std::filesystem::path path = Record("reordered", EncodedPictures(0), std::nullopt);

    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    // Reordering puts presentation behind decoding, yet that delay must not show as a late start
    // of the track.
    EXPECT_NEAR(probed.streams[0].startSeconds, 0.0, Tick) << "presented from the first picture";
    const std::vector<ProbedPacket> packets = ProbePackets(path, 0);
    const std::vector<ProbedPacket> expected = ProbePackets(ReferenceMp4(reference), 0);
    ASSERT_EQ(packets.size(), expected.size());
    // Each file's times are converted with its own time base, since raw pts values of two files
    // need not be in the same unit.
    const std::vector<double> times = PresentationTimes(packets, probed.streams[0].timeBaseDenominator);
    const std::vector<double> expectedTimes =
        PresentationTimes(expected, Probe(ReferenceMp4(reference)).streams[0].timeBaseDenominator);
    // Guards against an empty proof: if pts equalled dts throughout, the comparison above would
    // say nothing about reordering.
    bool reordered = false;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_NEAR(times[i], expectedTimes[i], Tick) << "picture " << i << " in decode order";
        EXPECT_LE(packets[i].dts, packets[i].pts) << "decoded before it is presented, picture " << i;
        reordered = reordered || packets[i].pts != packets[i].dts;
    }
    EXPECT_TRUE(reordered) << "the encoder's B-frames are there";
    EXPECT_EQ(PictureHashes(path), PictureHashes(ReferenceMp4(reference)));
    EXPECT_EQ(DecodeErrors(path), "");
    EXPECT_EQ(ParseWithMp4BoxJs(path).tracks.at(0).samples, packets.size());
}

// Starts are in units of 100 ns. The expected seconds are measured from the earlier of the two:
// with video at 4,000,000 and audio at 0 they are 0.4 and 0.0.
struct StartCase {
    const char* name;
    REFERENCE_TIME videoStart;
    REFERENCE_TIME audioStart;
    double videoStartSeconds;
    double audioStartSeconds;
};

class TrackStartRecording : public EncoderTimeline, public testing::WithParamInterface<StartCase> {};

TEST_P(TrackStartRecording, KeepsTheTracksApartAsTheirTimesSay)
{
    const StartCase& c = GetParam();
    const std::filesystem::path path = Record(c.name, EncodedPictures(c.videoStart), c.audioStart);
    const ProbedFile probed = Probe(path);
    const int video = StreamIndexOf(probed, "video");
    const int audio = StreamIndexOf(probed, "audio");
    // Fatal, because the checks below address the streams as 0 and 1.
    ASSERT_EQ(video, 0) << "the video track comes first";
    ASSERT_EQ(audio, 1);
    EXPECT_NEAR(probed.streams[0].startSeconds, c.videoStartSeconds, 0.001);
    EXPECT_NEAR(probed.streams[1].startSeconds, c.audioStartSeconds, 0.001);
    // An offset must be expressed by timing alone, without dropping or adding audio frames.
    EXPECT_EQ(probed.streams[1].readFrames, static_cast<std::int64_t>(EncodedAudioOf(AudioOptions).samples.size()));
    EXPECT_EQ(DecodeErrors(path), "");
}

// The third case delays both streams equally. Only the distance between the tracks is kept, so
// both are expected at 0.0 and not at 1.0.
INSTANTIATE_TEST_SUITE_P(Offsets, TrackStartRecording,
                         testing::Values(StartCase{"AudioLateBy250ms", 0, 2500000, 0.0, 0.25},
                                         StartCase{"VideoLateBy400ms", 4000000, 0, 0.4, 0.0},
                                         StartCase{"BothLateBy1s", UnitsPerSecond, UnitsPerSecond, 0.0, 0.0}),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// With the file's times fixed, the file is the samples' alone: the writer
// orders the library's calls by the samples' times, not by when they came.
TEST_F(EncoderTimeline, TheSameSamplesMakeTheSameBytesHoweverTheyArrive)
{
    // Recordings made at different moments carry different creation times, so comparing bytes
    // makes sense only where those can be fixed.
    if (!BundledMp4Library) {
        GTEST_SKIP() << NeedsFileTimesFromSourceDateEpoch;
    }
    // Sets the variable for the rest of the test and removes it on every way out, a failure or
    // exception included, so later tests in the process do not inherit it.
    struct SourceDateEpoch {
        SourceDateEpoch() { setenv("SOURCE_DATE_EPOCH", "1700000000", 1); }
        ~SourceDateEpoch() { unsetenv("SOURCE_DATE_EPOCH"); }
    } fixedTimes;
    const std::vector<TimedSample> pictures = EncodedPictures(0);
    Connect(pictures, true);
    // The first recording is the yardstick for the other two. All three use the same connection
    // and samples and differ only in arrival.
    const Bytes together = ReadFileBytes(RecordAgain("together", pictures, 0, Arrival::Together));
    EXPECT_EQ(ReadFileBytes(RecordAgain("video-first", pictures, 0, Arrival::VideoFirst)), together);
    EXPECT_EQ(ReadFileBytes(RecordAgain("audio-first", pictures, 0, Arrival::AudioFirst)), together);
}

// The two streams are encoded separately and then joined. The flags are checked against the real
// encodes before anything is recorded.
struct ChangeCase {
    const char* name;
    H264Options first;
    H264Options second;
    // Which of the parameter sets the second stream has as the first has.
    bool sameSequence;
    bool samePicture;
};

class ChangingParameterSets : public EncoderTimeline, public testing::WithParamInterface<ChangeCase> {};

// Two streams one after the other, as an encoder that restarts gives them:
// the second's parameter sets stay in its access units, so every picture
// decodes as it does from the stream itself.
TEST_P(ChangingParameterSets, StayInBandAndEveryPictureDecodesAsInTheStream)
{
    const ChangeCase& c = GetParam();
    const Bytes first = ReadFileBytes(H264Stream(c.first));
    const Bytes second = ReadFileBytes(H264Stream(c.second));
    const ParameterSets firstSets = FindParameterSets(first);
    const ParameterSets secondSets = FindParameterSets(second);
    // Confirms that the encoder produced the change this case is named for; otherwise the
    // recording could pass without testing it.
    ASSERT_EQ(std::ranges::equal(firstSets.sequence, secondSets.sequence), c.sameSequence);
    ASSERT_EQ(std::ranges::equal(firstSets.picture, secondSets.picture), c.samePicture);

    // Annex B units carry their own start codes, so two streams can be joined by plain
    // concatenation.
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    const std::filesystem::path input = OutputDirectory("filter") / (std::string(c.name) + ".h264");
    {
        // The inner scope closes the file, and so flushes it, before the decoder reads it.
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(joined.data()), static_cast<std::streamsize>(joined.size()));
    }
    std::vector<TimedSample> pictures;
    for (const AccessUnit& unit : SplitAccessUnits(joined)) {
        // The size before the insertion is the picture's index, so after 30 pictures the second
        // stream starts at 30 * 400,000 = 12,000,000 units, or 1.2 s. Index order serves as
        // presentation order only while the streams have no B-frames.
        pictures.push_back({AnnexBBytes(unit), static_cast<REFERENCE_TIME>(pictures.size()) * FrameDuration});
    }
    // The pin is connected once, with the size from VideoOptions, so a second stream of another
    // size announces itself only through its own parameter sets.
    const std::filesystem::path path = Record(c.name, pictures, std::nullopt);

    EXPECT_EQ(DecodeErrors(path), "");
    EXPECT_EQ(PictureHashes(path), PictureHashes(input));
    // Equal hash lists could both be short, so the number of decoded pictures is checked against
    // the number delivered.
    EXPECT_EQ(PictureHashes(path).size(), pictures.size());
    EXPECT_EQ(Probe(path).streams.at(0).readFrames, static_cast<std::int64_t>(pictures.size()));
    EXPECT_EQ(ParseWithMp4BoxJs(path).tracks.at(0).samples, pictures.size());
}

// Each case changes one kind of parameter set and keeps the other: a new size alters the sequence
// set, and a new qp alters the picture set.
INSTANTIATE_TEST_SUITE_P(
    Streams, ChangingParameterSets,
    testing::Values(ChangeCase{"EncoderRestartAtAnotherSize",
                               {.width = 320, .height = 240, .frames = 30, .keyFrameInterval = 15},
                               {.width = 176, .height = 144, .frames = 30, .keyFrameInterval = 15},
                               false,
                               true},
                    ChangeCase{
                        "NewPictureParameterSetOfTheSameSize",
                        {.width = 320, .height = 240, .frames = 30, .keyFrameInterval = 15},
                        {.width = 320, .height = 240, .frames = 30, .keyFrameInterval = 15, .x264Params = "qp=20"},
                        true,
                        false}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
