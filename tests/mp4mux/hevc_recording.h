// What an HEVC encode recorded by mp4mux must be, against ffmpeg's own MP4
// of the same libx265 encode, its video taken out as an Annex B stream for
// mp4mux: every picture presented at the reference's time and decoded to
// the same picture, and the file read whole by ffprobe, ffmpeg, GStreamer
// (qtdemux ! h265parse ! avdec_h265) and mp4box.js. Shared by the e2e and
// the long suites.
#pragma once

#include "tests/mp4mux/mp4mux_command.h"
#include "tests/support/media.h"
#include "tests/support/mp4_library.h"
#include "tests/support/process.h"
#include "tests/support/readers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace orvelle::test {

struct HevcEncoding {
    const char* name;
    H265Options video;
    const char* profile;      // as the summary names it
    const char* probeProfile; // as ffprobe does
    int bitDepth;
};

inline void PrintTo(const HevcEncoding& row, std::ostream* out)
{
    *out << row.name;
}

inline std::filesystem::path HevcOutput(const std::string& name)
{
    const std::filesystem::path path = OutputDirectory("mp4mux_hevc") / name;
    std::filesystem::remove(path);
    return path;
}

// mp4mux's file of `annexB` (which `reference` is the MP4 of) must present
// and decode `frames` pictures as the reference does, and play everywhere.
inline void ExpectTheReferencesPictures(const std::filesystem::path& output, const std::filesystem::path& reference,
                                        std::int64_t frames)
{
    const std::vector<double> times = VideoPresentationTimes(output);
    const std::vector<double> expectedTimes = VideoPresentationTimes(reference);
    ASSERT_EQ(times.size(), expectedTimes.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], expectedTimes[i], 1e-4) << "picture " << i << " in decoding order";
    }
    EXPECT_EQ(PictureHashes(output), PictureHashes(reference));
    EXPECT_EQ(DecodeErrors(output), "");
    const GstreamerPlayback played = PlayWithGstreamer(output, {.video = true, .hevc = true});
    EXPECT_EQ(played.errors, "");
    EXPECT_EQ(played.pictures, frames);
    const ParsedMovie movie = ParseWithMp4BoxJs(output);
    ASSERT_EQ(movie.tracks.size(), 1u);
    EXPECT_EQ(movie.tracks[0].codec.rfind("hvc1.", 0), 0u) << movie.tracks[0].codec;
    EXPECT_EQ(static_cast<std::int64_t>(movie.tracks[0].samples), frames);
    EXPECT_FALSE(movie.fragmented) << "finished as a regular MP4";
}

// A build against an installed libmp4v2 refuses HEVC, saying why, and
// writes nothing.
inline void ExpectRefusedWithoutTheBundledLibrary(const CommandResult& run, const std::filesystem::path& output)
{
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.errors.find("HEVC needs the MP4 library bundled with the muxer"), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(output));
}

// The whole road for one encoding: mp4mux run as a user runs it, its
// summary, and the file against the reference.
inline void RecordAndCompare(const HevcEncoding& encoding)
{
    const std::filesystem::path annexB = H265ReferenceAnnexB(encoding.video);
    const std::filesystem::path output = HevcOutput(std::string(encoding.name) + ".mp4");
    const CommandResult run =
        RunMp4mux("--video " + ShellQuote(annexB.string()) + " -o " + ShellQuote(output.string()));
    if (!BundledMp4Library) {
        ExpectRefusedWithoutTheBundledLibrary(run, output);
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    const H265Options& video = encoding.video;
    // The rate comes from the stream's own VUI timing.
    const std::string described = "HEVC " + std::string(encoding.profile) + ", " + std::to_string(encoding.bitDepth) +
                                  "-bit, " + std::to_string(video.width) + "x" + std::to_string(video.height) + " at " +
                                  std::to_string(video.framesPerSecond) + " fps, " + std::to_string(video.frames) +
                                  " frames";
    EXPECT_NE(run.output.find(described), std::string::npos) << run.output;

    const ProbedStream probed = Probe(output).streams.at(0);
    EXPECT_EQ(probed.codecName, "hevc");
    EXPECT_EQ(probed.profile, encoding.probeProfile);
    EXPECT_EQ(probed.width, video.width);
    EXPECT_EQ(probed.height, video.height);
    EXPECT_NEAR(probed.startSeconds, 0.0, 1e-6) << "the first picture presented starts the file";
    ExpectTheReferencesPictures(output, H265ReferenceMp4(video), video.frames);
}

} // namespace orvelle::test
