/*
 * Pins the exact wording, units and rounding of the two lines that tell a user how a run goes and
 * how it ended. Both come from plain numbers, so no file is read or muxed. The summary test
 * changes one JobSummary step by step, and fields it does not set again keep their values for the
 * later expectations.
 */
#include "tools/mp4mux/job_report.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(JobReport, ProgressGivesTheShareReadAndTheRate)
{
    EXPECT_EQ(ProgressLine(250'000'000, 1'000'000'000, 0.5), "25% of the input read, 500.0 MB/s");
    // 1,000 bytes in 2 seconds are 0.0005 MB/s, which one decimal rounds to 0.0.
    EXPECT_EQ(ProgressLine(1'000, 1'000, 2.0), "100% of the input read, 0.0 MB/s");
    // Before any time has passed, and with an input of unknown length.
    EXPECT_EQ(ProgressLine(0, 10, 0.0), "0% of the input read, 0.0 MB/s");
    // A total of 0 means that the length is unknown, so the bytes read take the place of a share.
    EXPECT_EQ(ProgressLine(3'500'000, 0, 1.0), "3.5 MB of the input read, 3.5 MB/s");
}

TEST(JobReport, SummaryNamesTracksDurationSizeAndSpeed)
{
    JobSummary summary;
    summary.outputPath = "out.mp4";
    summary.video = VideoSummary{"H.264", "High", 8, 1920, 1080, FrameRate{30000, 1001}, 3597};
    summary.audio = AudioSummary{48000, 2, 5625};
    summary.durationSeconds = 120.0;
    summary.outputBytes = 751'300'000;
    summary.inputBytes = 752'000'000;
    summary.elapsedSeconds = 0.5;
    // The speed is that of the input: 752.0 MB in 0.5 s give 1504.0, where the output's 751.3 MB
    // would give 1502.6.
    EXPECT_EQ(SummaryLine(summary),
              "out.mp4: 2 tracks (H.264 High, 8-bit, 1920x1080 at 29.97 fps, 3597 frames; AAC 48000 Hz stereo, 5625 "
              "frames), "
              "120.00 s, 751.3 MB, written in 0.50 s (1504.0 MB/s)");

    summary.video.reset();
    summary.audio = AudioSummary{44100, 1, 431};
    summary.durationSeconds = 10.0;
    EXPECT_EQ(SummaryLine(summary).substr(0, 47), "out.mp4: 1 track (AAC 44100 Hz mono, 431 frames");

    summary.audio.reset();
    summary.video = VideoSummary{"HEVC", "Main 10", 10, 320, 240, FrameRate{24000, 1001}, 10};
    // 24000/1001 needs three decimals, 30000/1001 above just two.
    EXPECT_EQ(SummaryLine(summary).substr(0, 69),
              "out.mp4: 1 track (HEVC Main 10, 10-bit, 320x240 at 23.976 fps, 10 fra");
    summary.video = VideoSummary{"H.264", "Main", 8, 320, 240, FrameRate{25, 1}, 10};
    EXPECT_NE(SummaryLine(summary).find("at 25 fps, 10 frames"), std::string::npos);
    summary.video = VideoSummary{"H.264", "Main", 8, 320, 240, FrameRate{30, 1}, 10, true};
    EXPECT_NE(SummaryLine(summary).find("at 30 fps (assumed), 10 frames"), std::string::npos) << SummaryLine(summary);
}

} // namespace
} // namespace orvelle
