// The mp4mux command line: the inputs, the video's codec and frame rate, the
// audio delay, the output and the quiet switch, checked before any file is
// touched.
#pragma once

#include "core/nal/video_codec.h"
#include "tools/mp4mux/frame_rate.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvelle {

inline constexpr const char* UsageText =
    "usage: mp4mux --video in.h264 [--video-codec C] [--frame-rate R] [--audio in.aac]\n"
    "              [--audio-delay MS] -o out.mp4 [--quiet]\n"
    "       mp4mux --recover PARTIAL -o out.mp4 [--quiet]\n"
    "  --video FILE       H.264 or HEVC Annex B elementary stream; - for standard input\n"
    "  --video-codec C    h264 or hevc (default: told by the stream's parameter sets)\n"
    "  --frame-rate R     video frames per second: an integer, a decimal or N/D such as\n"
    "                     30000/1001 (default: the stream's own, else 30)\n"
    "  --audio FILE       AAC elementary stream in ADTS framing; - for standard input\n"
    "  --audio-delay MS   the audio starts MS milliseconds after the video; negative: the\n"
    "                     video starts later (default 0)\n"
    "  --recover FILE     a recording left unfinished by a crash (out.mp4.XXXXXXXX.partial)\n"
    "                     written again as a finished MP4, with every complete fragment\n"
    "  -o FILE            the MP4 file to write\n"
    "  --quiet            no progress line and no summary; errors are still shown\n"
    "  --version          the version\n"
    "  -h, --help         this text\n"
    "At least one of --video and --audio is needed. Inputs may be files, FIFOs or pipes,\n"
    "muxed as their data arrives. An interrupt (Ctrl-C) finishes the file with what was read.\n"
    "The manual: man mp4mux, or docs/mp4mux.md in the sources.\n";

// How far --audio-delay may move the audio against the video, either way.
inline constexpr int32_t LongestAudioDelayMilliseconds = 600'000;

// What the command line asks for: a recording, a recovery, or only a text.
enum class CommandLineAction {
    Mux,
    Recover,
    ShowUsage,
    ShowVersion,
};

struct CommandLine {
    std::string videoPath; // empty without --video
    std::string audioPath; // empty without --audio
    std::string outputPath;
    std::string recoverPath;              // the partial file given with --recover
    std::optional<FrameRate> frameRate;   // given with --frame-rate
    std::optional<VideoCodec> videoCodec; // given with --video-codec
    // The audio starts this much after the video (before it when negative).
    int32_t audioDelayMilliseconds = 0;
    bool quiet = false;
    CommandLineAction action = CommandLineAction::Mux;
};

struct CommandLineParse {
    CommandLine options;
    std::string problem; // empty when the arguments were usable
};

// `arguments` are those after the program name.
CommandLineParse ParseCommandLine(std::span<const std::string_view> arguments);

} // namespace orvelle
