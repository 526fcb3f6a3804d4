/*
 * Builds the progress and summary texts from numbers gathered elsewhere, keeping nothing between
 * calls. Short numeric pieces go through one bounded formatter and are joined to strings of any
 * length, such as the output path, by plain concatenation. Both texts take their speed from the
 * same helper.
 */
#include "tools/mp4mux/job_report.h"

#include <algorithm>
#include <cstdio>

namespace orvelle {
namespace {

constexpr double BytesPerMegabyte = 1e6;

// The values pass through C varargs, so each must have exactly the type its conversion expects.
// snprintf returns the length it wanted, not what it wrote: a 200-character result is cut to the
// 159 that fit before the terminator.
std::string Format(const char* format, auto... values)
{
    char text[160];
    const int length = std::snprintf(text, sizeof(text), format, values...);
    return length < 0 ? std::string() : std::string(text, std::min<std::size_t>(sizeof(text) - 1, length));
}

// With no time elapsed the speed is 0 rather than a division by zero; 50,000,000 bytes in 0.5 s
// give 100.
double Rate(uint64_t bytes, double seconds)
{
    return seconds > 0 ? static_cast<double>(bytes) / BytesPerMegabyte / seconds : 0.0;
}

std::string Channels(uint32_t channels)
{
    switch (channels) {
    case 1:
        return "mono";
    case 2:
        return "stereo";
    default:
        return std::to_string(channels) + " channels";
    }
}

} // namespace

std::string ProgressLine(uint64_t bytesRead, uint64_t totalBytes, double seconds)
{
    const double rate = Rate(bytesRead, seconds);
    if (totalBytes == 0) {
        return Format("%.1f MB of the input read, %.1f MB/s", static_cast<double>(bytesRead) / BytesPerMegabyte, rate);
    }
    // An input that yields more than its stated size stays at 100. The division rounds down, so
    // 999 of 1000 bytes show 99%.
    const uint64_t percent = bytesRead >= totalBytes ? 100 : bytesRead * 100 / totalBytes;
    return Format("%u%% of the input read, %.1f MB/s", static_cast<unsigned>(percent), rate);
}

std::string SummaryLine(const JobSummary& summary)
{
    std::string tracks;
    int count = 0;
    if (summary.video) {
        const VideoSummary& video = *summary.video;
        tracks += video.codec + " " + video.profile +
                  Format(", %u-bit, %ux%u at ", video.bitDepth, video.width, video.height) +
                  FramesPerSecondText(video.rate) + (video.rateAssumed ? " fps (assumed)" : " fps") +
                  Format(", %llu frames", static_cast<unsigned long long>(video.frames));
        ++count;
    }
    if (summary.audio) {
        const AudioSummary& audio = *summary.audio;
        tracks += (count > 0 ? "; " : "") + Format("AAC %u Hz ", audio.sampleRate) + Channels(audio.channels) +
                  Format(", %llu frames", static_cast<unsigned long long>(audio.frames));
        ++count;
    }
    // The size is the output's but the speed is the input's: 800 MB read and 750 MB written in 2 s
    // show 750.0 MB and 400.0 MB/s.
    return summary.outputPath + ": " + std::to_string(count) + (count == 1 ? " track (" : " tracks (") + tracks +
           Format("), %.2f s, %.1f MB, written in %.2f s (%.1f MB/s)", summary.durationSeconds,
                  static_cast<double>(summary.outputBytes) / BytesPerMegabyte, summary.elapsedSeconds,
                  Rate(summary.inputBytes, summary.elapsedSeconds));
}

} // namespace orvelle
