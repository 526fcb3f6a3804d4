// The mp4mux command line: the inputs, the frame rate, the output and the
// quiet switch, checked before any file is touched.
#pragma once

#include "tools/mp4mux/frame_rate.h"

#include <span>
#include <string>
#include <string_view>

namespace orvelle {

inline constexpr const char* UsageText =
    "usage: mp4mux --video in.h264 [--frame-rate R] [--audio in.aac] -o out.mp4 [--quiet]\n"
    "  --video FILE       H.264 Annex B elementary stream (no B-frames); - for standard input\n"
    "  --frame-rate R     video frames per second: an integer, a decimal or N/D such as\n"
    "                     30000/1001 (default 30)\n"
    "  --audio FILE       AAC elementary stream in ADTS framing; - for standard input\n"
    "  -o FILE            the MP4 file to write\n"
    "  --quiet            no progress line and no summary; errors are still shown\n"
    "  -h, --help         this text\n"
    "At least one of --video and --audio is needed. Inputs may be files, FIFOs or pipes,\n"
    "muxed as their data arrives. An interrupt (Ctrl-C) finishes the file with what was read.\n";

struct CommandLine {
    std::string videoPath; // empty without --video
    std::string audioPath; // empty without --audio
    std::string outputPath;
    FrameRate frameRate;
    bool quiet = false;
    bool help = false; // print the usage and do nothing else
};

struct CommandLineParse {
    CommandLine options;
    std::string problem; // empty when the arguments were usable
};

// `arguments` are those after the program name.
CommandLineParse ParseCommandLine(std::span<const std::string_view> arguments);

} // namespace orvelle
