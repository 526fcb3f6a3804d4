// The lines mp4mux shows: the progress line while it runs and the summary
// when it has finished.
#pragma once

#include "tools/mp4mux/frame_rate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelle {

// "42% of the input read, 812.3 MB/s"; `totalBytes` 0 leaves out the share.
std::string ProgressLine(uint64_t bytesRead, uint64_t totalBytes, double seconds);

struct VideoSummary {
    std::string codec = "H.264"; // "H.264", "HEVC"
    std::string profile;         // "High", "Main 10"
    uint32_t bitDepth = 8;
    uint32_t width = 0;
    uint32_t height = 0;
    FrameRate rate;
    uint64_t frames = 0;
    bool rateAssumed = false; // neither the command line nor the stream gave it
};

struct AudioSummary {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint64_t frames = 0;
};

struct JobSummary {
    std::string outputPath;
    std::optional<VideoSummary> video;
    std::optional<AudioSummary> audio;
    double durationSeconds = 0; // of the longest track
    uint64_t outputBytes = 0;
    uint64_t inputBytes = 0;
    double elapsedSeconds = 0;
};

// "out.mp4: 2 tracks (H.264 High, 8-bit, 1920x1080 at 30 fps, 3600 frames;
// AAC 48000 Hz stereo, 5625 frames), 120.00 s, 751.3 MB, written in 0.53 s
// (1418.0 MB/s)", with "30 fps (assumed)" for a rate that nothing gave.
std::string SummaryLine(const JobSummary& summary);

} // namespace orvelle
