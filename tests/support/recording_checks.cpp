/*
 * Compares a recorded file with the encoded streams it should hold, through several independent
 * readers, and compares two files sample by sample or packet by packet. ExpectWholeRecording goes
 * from ffprobe's streams and packets to an ffmpeg decode, then to mp4box.js and GStreamer, and
 * takes its expected counts from EncodedVideoOf and EncodedAudioOf for the same options. A failed
 * ASSERT leaves only the function it stands in, so after one fails in a helper the later readers
 * still run and report. The two other checks need no options, as one file serves as the measure
 * for the other.
 */
#include "tests/support/recording_checks.h"

#include "tests/support/encoded_samples.h"
#include "tests/support/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvelle::test {
namespace {

constexpr std::uint32_t MovieTimeScale = 90000;

void ExpectVideoStream(const ProbedStream& stream, const H264Options& options, const EncodedVideo& video)
{
    const auto units = static_cast<std::int64_t>(video.units.size());
    // Checks the encoder first: the counts below are taken from the units, while the duration is
    // taken from the options, so the two must agree.
    EXPECT_EQ(units, options.frames);
    EXPECT_EQ(stream.codecName, "h264");
    EXPECT_EQ(stream.width, options.width);
    EXPECT_EQ(stream.height, options.height);
    EXPECT_EQ(stream.frames, units);
    EXPECT_EQ(stream.readFrames, units);
    EXPECT_NEAR(stream.seconds, static_cast<double>(options.frames) / options.framesPerSecond, 0.001);
}

void ExpectAudioStream(const ProbedStream& stream, const AacOptions& options, const EncodedAudio& audio)
{
    const auto frames = static_cast<std::int64_t>(audio.adts.frames.size());
    EXPECT_EQ(stream.codecName, "aac");
    EXPECT_EQ(stream.sampleRate, options.sampleRate);
    EXPECT_EQ(stream.channels, options.channels);
    EXPECT_EQ(stream.frames, frames);
    EXPECT_EQ(stream.readFrames, frames);
    // An AAC frame holds 1024 samples per channel, so 44 frames at 44100 Hz last 45056 / 44100,
    // about 1.022 seconds.
    EXPECT_NEAR(stream.seconds, static_cast<double>(frames) * 1024 / options.sampleRate, 0.001);
}

// Every sample is the access unit as the encoder made it, length-prefixed.
void ExpectVideoPackets(const std::filesystem::path& path, int streamIndex, const EncodedVideo& video)
{
    const std::vector<ProbedPacket> packets = ProbePackets(path, streamIndex);
    ASSERT_EQ(packets.size(), video.units.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // Only sizes are compared here, not bytes. LengthPrefixed leaves out the parameter sets,
        // so a sample that carried them in its data would be too long.
        EXPECT_EQ(packets[i].size, static_cast<std::int64_t>(LengthPrefixed(video.units[i]).size())) << i;
        EXPECT_EQ(packets[i].key, video.units[i].IsIdr()) << i;
    }
}

void ExpectTracks(const std::filesystem::path& path, const RecordedStreams& streams)
{
    const ParsedMovie movie = ParseWithMp4BoxJs(path);
    EXPECT_EQ(movie.timescale, MovieTimeScale);
    ASSERT_EQ(movie.tracks.size(), (streams.video ? 1u : 0u) + (streams.audio ? 1u : 0u));
    for (const ParsedTrack& track : movie.tracks) {
        // rfind from position 0 can match only at the start, so this is a prefix test; the profile
        // and level follow "avc1". Every other codec falls to the audio branch, where the exact
        // comparison turns away anything but AAC LC.
        if (track.codec.rfind("avc1", 0) == 0) {
            ASSERT_TRUE(streams.video) << track.codec;
            const H264Options& options = *streams.video;
            EXPECT_EQ(track.timescale, MovieTimeScale);
            EXPECT_EQ(track.samples, EncodedVideoOf(options).units.size());
            // Multiplying first keeps the integer division from losing ticks: 30 frames at 25 a
            // second give 2700000 / 25 = 108000.
            EXPECT_EQ(track.duration,
                      static_cast<std::uint64_t>(options.frames) * MovieTimeScale / options.framesPerSecond);
        } else {
            ASSERT_TRUE(streams.audio) << track.codec;
            EXPECT_EQ(track.codec, "mp4a.40.2");
            EXPECT_EQ(track.timescale, static_cast<std::uint32_t>(streams.audio->sampleRate));
            EXPECT_EQ(track.samples, EncodedAudioOf(*streams.audio).adts.frames.size());
        }
    }
}

} // namespace

void ExpectWholeRecording(const std::filesystem::path& path, const RecordedStreams& streams)
{
    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), (streams.video ? 1u : 0u) + (streams.audio ? 1u : 0u)) << path;
    for (std::size_t index = 0; index < probed.streams.size(); ++index) {
        const ProbedStream& stream = probed.streams[index];
        if (stream.codecType == "video") {
            ASSERT_TRUE(streams.video) << path;
            const EncodedVideo& video = EncodedVideoOf(*streams.video);
            ExpectVideoStream(stream, *streams.video, video);
            ExpectVideoPackets(path, static_cast<int>(index), video);
        } else {
            ASSERT_TRUE(streams.audio) << path << ": " << stream.codecType;
            ExpectAudioStream(stream, *streams.audio, EncodedAudioOf(*streams.audio));
        }
    }
    EXPECT_EQ(DecodeErrors(path), "") << path;
    ExpectTracks(path, streams);
    // Only the tracks that should exist are played, and the count of a missing one must stay 0.
    const GstreamerPlayback played =
        PlayWithGstreamer(path, {.video = streams.video.has_value(), .audio = streams.audio.has_value()});
    EXPECT_EQ(played.errors, "") << path;
    EXPECT_EQ(played.pictures,
              streams.video ? static_cast<std::int64_t>(EncodedVideoOf(*streams.video).units.size()) : 0);
    EXPECT_EQ(played.audioBuffers,
              streams.audio ? static_cast<std::int64_t>(EncodedAudioOf(*streams.audio).adts.frames.size()) : 0);
}

void ExpectTimedAsTheWhole(const std::filesystem::path& cut, const std::filesystem::path& whole)
{
    const ProbedFile part = Probe(cut);
    const ProbedFile finished = Probe(whole);
    ASSERT_EQ(part.streams.size(), finished.streams.size());
    for (int s = 0; s < static_cast<int>(part.streams.size()); ++s) {
        EXPECT_DOUBLE_EQ(part.streams[s].startSeconds, finished.streams[s].startSeconds) << "stream " << s;
        const std::vector<ProbedPacket> cutPackets = ProbePackets(cut, s);
        const std::vector<ProbedPacket> wholePackets = ProbePackets(whole, s);
        ASSERT_GT(cutPackets.size(), 0u);
        // Strictly fewer packets in every stream, or the file was not cut short and the comparison
        // would show nothing about a cut.
        ASSERT_LT(cutPackets.size(), wholePackets.size());
        // Packets are paired by index, so the cut file has to hold the first packets of the whole
        // one, with no gap.
        for (std::size_t p = 0; p < cutPackets.size(); ++p) {
            EXPECT_EQ(cutPackets[p].pts, wholePackets[p].pts) << "stream " << s << " packet " << p;
            EXPECT_EQ(cutPackets[p].dts, wholePackets[p].dts) << "stream " << s << " packet " << p;
        }
    }
}

void ExpectSameSamples(const std::vector<TrackIndex>& from, const std::vector<uint8_t>& fromBytes,
                       const std::vector<TrackIndex>& to, const std::vector<uint8_t>& toBytes)
{
    ASSERT_EQ(to.size(), from.size());
    for (std::size_t t = 0; t < to.size(); ++t) {
        const std::vector<IndexedSample>& given = from[t].samples;
        const std::vector<IndexedSample>& kept = to[t].samples;
        ASSERT_EQ(kept.size(), given.size()) << "track " << t;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const IndexedSample& sample = kept[i];
            // These asserts must come before std::equal, which takes its length from the first
            // range alone and checks no bounds: equal sizes and both ends have to be settled
            // before it reads.
            ASSERT_EQ(sample.size, given[i].size) << "track " << t << " sample " << i;
            ASSERT_LE(sample.offset + sample.size, toBytes.size()) << "track " << t << " sample " << i;
            ASSERT_LE(given[i].offset + given[i].size, fromBytes.size()) << "track " << t << " sample " << i;
            ASSERT_TRUE(std::equal(toBytes.begin() + static_cast<long>(sample.offset),
                                   toBytes.begin() + static_cast<long>(sample.offset + sample.size),
                                   fromBytes.begin() + static_cast<long>(given[i].offset)))
                << "track " << t << " sample " << i;
            // Unlike the byte checks above, a mismatch here lets the loop go on, so every
            // differing sample is reported.
            EXPECT_EQ(sample.duration, given[i].duration) << "track " << t << " sample " << i;
            EXPECT_EQ(sample.renderingOffset, given[i].renderingOffset) << "track " << t << " sample " << i;
            EXPECT_EQ(sample.sync, given[i].sync) << "track " << t << " sample " << i;
        }
    }
}

} // namespace orvelle::test
