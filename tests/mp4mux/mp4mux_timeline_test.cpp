// mp4mux's timeline, as a user runs it on encoder output: libx264 with its
// default B-frames (a pyramid), with counts from frame_num, and interlaced;
// ffmpeg's own MP4 of the same encode is the reference, its video taken out
// as an Annex B stream for mp4mux. The file must present every picture at
// the reference's time and decode to the same pictures. Besides: the frame
// rate the stream gives, the one assumed, the audio delay either way, and a
// picture size that changes.
#include "core/h264/sequence_parameter_set.h"
#include "tests/core/h264/bitstream_builder.h"
#include "tests/mp4mux/mp4mux_command.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/media.h"
#include "tests/support/process.h"
#include "tests/support/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace orvelle::test {
namespace {

std::string Quoted(const std::filesystem::path& path)
{
    return ShellQuote(path.string());
}

std::filesystem::path Output(const std::string& name)
{
    const std::filesystem::path path = OutputDirectory("mp4mux_timeline") / name;
    std::filesystem::remove(path);
    return path;
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Encodes one after the other, as an encoder that restarts gives them.
std::filesystem::path OneAfterTheOther(const std::string& name, std::initializer_list<std::filesystem::path> encodes)
{
    std::vector<uint8_t> joined;
    for (const std::filesystem::path& encode : encodes) {
        const std::vector<uint8_t> bytes = ReadFileBytes(encode);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    const std::filesystem::path path = Output(name);
    WriteFile(path, joined);
    return path;
}

uint32_t PictureOrderCountType(const std::filesystem::path& annexB)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(annexB);
    H264Sequence sequence;
    EXPECT_EQ(ParseSequenceParameterSet(FindParameterSets(bytes).sequence, sequence), nullptr);
    return sequence.picOrderCntType;
}

struct Encoding {
    const char* name;
    H264Options video;
    uint32_t pictureOrderCountType;
};

void PrintTo(const Encoding& row, std::ostream* out)
{
    *out << row.name;
}

class EncoderOutput : public ::testing::TestWithParam<Encoding> {};

TEST_P(EncoderOutput, PresentsEveryPictureAtTheEncodersTime)
{
    const Encoding& encoding = GetParam();
    const ReferenceMp4Options reference{.video = encoding.video};
    const std::filesystem::path annexB = ReferenceAnnexB(reference);
    ASSERT_EQ(PictureOrderCountType(annexB), encoding.pictureOrderCountType);
    const std::filesystem::path output = Output(std::string(encoding.name) + ".mp4");
    const CommandResult run = RunMp4mux("--video " + Quoted(annexB) + " -o " + Quoted(output));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    // The rate comes from the stream's own VUI timing.
    EXPECT_NE(run.output.find("at 25 fps, " + std::to_string(encoding.video.frames) + " frames"), std::string::npos)
        << run.output;

    const std::filesystem::path expected = ReferenceMp4(reference);
    const std::vector<double> times = VideoPresentationTimes(output);
    const std::vector<double> expectedTimes = VideoPresentationTimes(expected);
    ASSERT_EQ(times.size(), expectedTimes.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], expectedTimes[i], 1e-4) << "picture " << i << " in decoding order";
    }
    EXPECT_EQ(PictureHashes(output), PictureHashes(expected));
    const ProbedStream& video = Probe(output).streams.at(0);
    EXPECT_NEAR(video.startSeconds, 0.0, 1e-6) << "the first picture presented starts the file";
    EXPECT_EQ(DecodeErrors(output), "");
}

constexpr H264Options DefaultSettings{.frames = 60, .keyFrameInterval = 250, .bFrames = 3, .preset = "medium"};

INSTANTIATE_TEST_SUITE_P(Encodings, EncoderOutput,
                         ::testing::Values(
                             // libx264 as it comes: three B-frames in a pyramid, one IDR picture.
                             Encoding{"DefaultSettings", DefaultSettings, 0},
                             Encoding{"DefaultSettingsWithIdrPicturesBetween",
                                      {.frames = 60, .keyFrameInterval = 16, .bFrames = 3, .preset = "medium"},
                                      0},
                             // Without B-frames libx264 counts from frame_num.
                             Encoding{"CountsFromFrameNum", {.frames = 40, .keyFrameInterval = 15}, 2},
                             // Frames of two fields each (MBAFF): the bottom field's delta.
                             Encoding{
                                 "InterlacedWithBFrames",
                                 {.frames = 40, .keyFrameInterval = 20, .bFrames = 3, .x264Params = "interlaced=1"},
                                 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The audio placed against the video as a capture graph places it: the
// stream that starts later starts at the delay.
struct Delay {
    const char* name;
    int milliseconds;
    double videoStart;
    double audioStart;
};

void PrintTo(const Delay& row, std::ostream* out)
{
    *out << row.name;
}

class AudioDelays : public ::testing::TestWithParam<Delay> {};

TEST_P(AudioDelays, StartTheLaterStreamAtTheDelay)
{
    const Delay& delay = GetParam();
    const std::filesystem::path video = ReferenceAnnexB({.video = DefaultSettings});
    const std::filesystem::path audio = AdtsStream({.sampleRate = 48000, .channels = 2, .milliseconds = 2000});
    const std::filesystem::path output = Output(std::string(delay.name) + ".mp4");
    const CommandResult run = RunMp4mux("--video " + Quoted(video) + " --audio " + Quoted(audio) + " --audio-delay " +
                                        std::to_string(delay.milliseconds) + " -o " + Quoted(output));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const ProbedFile probed = Probe(output);
    const int videoIndex = StreamIndexOf(probed, "video");
    const int audioIndex = StreamIndexOf(probed, "audio");
    ASSERT_GE(videoIndex, 0);
    ASSERT_GE(audioIndex, 0);
    EXPECT_NEAR(probed.streams[static_cast<std::size_t>(videoIndex)].startSeconds, delay.videoStart, 1e-3);
    EXPECT_NEAR(probed.streams[static_cast<std::size_t>(audioIndex)].startSeconds, delay.audioStart, 1e-3);
    EXPECT_EQ(DecodeErrors(output), "");
}

INSTANTIATE_TEST_SUITE_P(Delays, AudioDelays,
                         ::testing::Values(Delay{"AudioLater", 250, 0.0, 0.25}, Delay{"VideoLater", -400, 0.4, 0.0},
                                           Delay{"Together", 0, 0.0, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// libx264's stream with its SPS written again without the VUI: the same
// pictures, and nothing to say the frame rate.
std::vector<uint8_t> WithoutVui(std::span<const uint8_t> stream)
{
    std::vector<uint8_t> rewritten;
    for (const NalUnit& nal : SplitNalUnits(stream)) {
        std::vector<uint8_t> unit(nal.bytes.begin(), nal.bytes.end());
        if (nal.Type() == 7) {
            H264Sequence sequence;
            EXPECT_EQ(ParseSequenceParameterSet(nal.bytes, sequence), nullptr);
            EXPECT_EQ(sequence.width % 16 + sequence.height % 16, 0u) << "no cropping to write again";
            unit = SpsUnit({.profile = sequence.profileIdc,
                            .constraints = sequence.constraintFlags,
                            .level = sequence.levelIdc,
                            .highFields = sequence.profileIdc >= 100,
                            .log2MaxFrameNum = sequence.log2MaxFrameNum - 4,
                            .pocType = sequence.picOrderCntType,
                            .log2MaxPocLsb = sequence.log2MaxPicOrderCntLsb - 4,
                            .maxReferenceFrames = sequence.maxNumRefFrames,
                            .gaps = sequence.gapsInFrameNumValueAllowed,
                            .widthInMacroblocks = sequence.width / 16,
                            .heightInMapUnits = sequence.height / 16});
        }
        rewritten.insert(rewritten.end(), {0, 0, 0, 1});
        rewritten.insert(rewritten.end(), unit.begin(), unit.end());
    }
    return rewritten;
}

// The assumption is said on standard error, where --quiet leaves it.
TEST(Mp4muxFrameRate, IsAssumedAndSaidToBeWhereTheStreamGivesNone)
{
    const std::filesystem::path encoded = H264Stream({.frames = 30, .keyFrameInterval = 15});
    const std::filesystem::path input = Output("without_vui.h264");
    WriteFile(input, WithoutVui(ReadFileBytes(encoded)));
    const std::filesystem::path output = Output("assumed.mp4");
    const std::string said =
        "mp4mux: warning: " + input.string() + ": no frame rate in the stream; 30 fps assumed: give --frame-rate\n";
    const CommandResult quiet = RunMp4mux("--quiet --video " + Quoted(input) + " -o " + Quoted(output));
    ASSERT_EQ(quiet.exitCode, 0) << quiet.errors;
    EXPECT_EQ(quiet.errors, said);
    const CommandResult run = RunMp4mux("--video " + Quoted(input) + " -o " + Quoted(output));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, said);
    EXPECT_NE(run.output.find("at 30 fps (assumed), 30 frames"), std::string::npos) << run.output;
    EXPECT_NEAR(Probe(output).streams.at(0).seconds, 1.0, 1e-3);
    EXPECT_EQ(PictureHashes(output), PictureHashes(encoded)) << "the VUI does not change a picture";
}

// Two encodes of different sizes, one after the other, as an encoder that
// restarts gives them: every picture decodes as in the input, and the change
// is named where it happens.
TEST(Mp4muxPictureSize, AChangeIsNamedAndEveryPictureDecodes)
{
    const std::filesystem::path input = OneAfterTheOther(
        "two_sizes.h264",
        {H264Stream({.width = 320, .height = 240, .frames = 30, .keyFrameInterval = 15, .bFrames = 3}),
         H264Stream({.width = 640, .height = 480, .frames = 20, .keyFrameInterval = 10, .bFrames = 3})});
    const std::filesystem::path output = Output("two_sizes.mp4");
    const CommandResult run = RunMp4mux("--video " + Quoted(input) + " -o " + Quoted(output));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "mp4mux: warning: " + input.string() +
                              ": the picture size changes at frame 30, from 320x240 to 640x480 (players size the "
                              "track from its first picture)\n");
    EXPECT_EQ(PictureHashes(output).size(), 50u);
    EXPECT_EQ(PictureHashes(output), PictureHashes(input));
}

// The NAL units of a stream in another order, each behind a 4-byte start code.
std::vector<uint8_t> Reordered(const std::vector<NalUnit>& units, const std::vector<std::size_t>& order)
{
    std::vector<uint8_t> stream;
    for (const std::size_t index : order) {
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), units.at(index).bytes.begin(), units.at(index).bytes.end());
    }
    return stream;
}

std::vector<int64_t> PacketSizes(const std::filesystem::path& file)
{
    std::vector<int64_t> sizes;
    for (const ProbedPacket& packet : ProbePackets(file, 0)) {
        sizes.push_back(packet.size);
    }
    return sizes;
}

// libx264 writes SPS, PPS, SEI, then the IDR picture. Its parameter sets in
// other places: a picture between the SPS and the PPS is dropped and
// counted, and the run goes on with the SPS; an SEI before the SPS stays in
// the first sample, as it does after the PPS.
TEST(Mp4muxInputOrder, ParameterSetsElsewhereLoseNothingTheyDoNotHaveTo)
{
    const std::filesystem::path encoded = H264Stream({.frames = 10, .keyFrameInterval = 10});
    const std::vector<uint8_t> bytes = ReadFileBytes(encoded);
    const std::vector<NalUnit> units = SplitNalUnits(bytes);
    ASSERT_GE(units.size(), 6u);
    ASSERT_EQ(units[0].Type(), 7);
    ASSERT_EQ(units[1].Type(), 8);
    ASSERT_EQ(units[2].Type(), 6);
    ASSERT_EQ(units[3].Type(), 5);
    ASSERT_EQ(units[4].Type(), 1);
    std::vector<std::size_t> asWritten(units.size());
    std::iota(asWritten.begin(), asWritten.end(), std::size_t{0});
    const std::filesystem::path written = Output("as_written.h264");
    WriteFile(written, Reordered(units, asWritten));
    const std::filesystem::path reference = Output("as_written.mp4");
    ASSERT_EQ(RunMp4mux("--video " + Quoted(written) + " -o " + Quoted(reference)).exitCode, 0);

    // SPS, the first P picture, PPS, SEI, IDR and the rest: the P picture is
    // dropped (and comes again in its place).
    std::vector<std::size_t> pictureBeforePps{0, 4, 1, 2, 3};
    pictureBeforePps.insert(pictureBeforePps.end(), asWritten.begin() + 4, asWritten.end());
    const std::filesystem::path late = Output("picture_before_pps.h264");
    WriteFile(late, Reordered(units, pictureBeforePps));
    const std::filesystem::path lateOutput = Output("picture_before_pps.mp4");
    const CommandResult lateRun = RunMp4mux("--video " + Quoted(late) + " -o " + Quoted(lateOutput));
    ASSERT_EQ(lateRun.exitCode, 0) << lateRun.errors;
    EXPECT_EQ(lateRun.errors, "mp4mux: warning: " + late.string() +
                                  ": 1 picture before the first parameter sets (SPS and PPS) dropped: they cannot be "
                                  "decoded\n");
    EXPECT_EQ(PictureHashes(lateOutput), PictureHashes(encoded));

    // SEI, SPS, PPS, IDR and the rest.
    std::vector<std::size_t> seiFirst{2, 0, 1};
    seiFirst.insert(seiFirst.end(), asWritten.begin() + 3, asWritten.end());
    const std::filesystem::path early = Output("sei_first.h264");
    WriteFile(early, Reordered(units, seiFirst));
    const std::filesystem::path earlyOutput = Output("sei_first.mp4");
    const CommandResult earlyRun = RunMp4mux("--video " + Quoted(early) + " -o " + Quoted(earlyOutput));
    ASSERT_EQ(earlyRun.exitCode, 0) << earlyRun.errors;
    EXPECT_EQ(earlyRun.errors, "");
    EXPECT_EQ(PacketSizes(earlyOutput), PacketSizes(reference)) << "the SEI is in the first sample";
}

// An encoder restarted with B-frames: its first pictures come in
// presentation order, then its reordering begins, deeper than the first
// SPS allows. Every reader must present each picture at its time, from
// composition offsets that are never negative (version 0, as libmp4v2's
// own reader takes them) and decode times that strictly increase.
TEST(Mp4muxReordering, ThatBeginsAndDeepensMidStreamPresentsEveryPictureAtItsTimeInEveryReader)
{
    constexpr int frames = 30;
    const std::filesystem::path input = OneAfterTheOther(
        "restart_with_b_frames.h264",
        {H264Stream({.frames = frames, .keyFrameInterval = frames}),
         H264Stream({.frames = frames, .keyFrameInterval = frames, .bFrames = 3, .preset = "medium"})});
    const std::filesystem::path output = Output("restart_with_b_frames.mp4");
    const CommandResult run = RunMp4mux("--video " + Quoted(input) + " -o " + Quoted(output));
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    constexpr int64_t frameTicks = 90000 / 25;
    std::vector<int64_t> expected;
    for (int64_t picture = 0; picture < 2 * frames; ++picture) {
        expected.push_back(picture * frameTicks);
    }

    const ParsedTrack track = ParseWithMp4BoxJs(output, Mp4BoxJsDetail::SampleTimes).tracks.at(0);
    EXPECT_NE(track.compositionOffsetsVersion, 1) << "no negative composition offsets";
    // The first picture is presented first: its media begins the track.
    EXPECT_TRUE(track.edits.empty());
    std::vector<int64_t> mp4box;
    int64_t previousDecode = -1;
    for (const ParsedSample& sample : track.sampleTimes) {
        EXPECT_GT(sample.duration, 0u);
        EXPECT_GT(sample.decode, previousDecode);
        EXPECT_GE(sample.composition, sample.decode);
        previousDecode = sample.decode;
        mp4box.push_back(sample.composition);
    }
    std::sort(mp4box.begin(), mp4box.end());
    EXPECT_EQ(mp4box, expected) << "mp4box.js";

    const std::vector<ProbedPacket> packets = ProbePackets(output, 0);
    std::vector<int64_t> ffprobe;
    for (const ProbedPacket& packet : packets) {
        ffprobe.push_back(packet.pts);
    }
    std::sort(ffprobe.begin(), ffprobe.end());
    EXPECT_EQ(ffprobe, expected) << "ffprobe";

    std::vector<int64_t> gstreamer;
    for (const int64_t nanoseconds : GstreamerPictureTimes(output)) {
        gstreamer.push_back((nanoseconds * 9 + 50'000) / 100'000); // to the nearest tick
    }
    EXPECT_EQ(gstreamer, expected) << "GStreamer, in the order it presents them";
    EXPECT_EQ(PictureHashes(output), PictureHashes(input));
}

} // namespace
} // namespace orvelle::test
