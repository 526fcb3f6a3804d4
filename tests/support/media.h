// Media made at test time with ffmpeg (libx264, libx265, aac) into the build tree.
// Each file is made once per set of parameters and reused by later calls and
// by other test programs; concurrent makers do not see half-written files.
// A missing ffmpeg throws std::runtime_error saying so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace orvelle::test {

// An H.264 Annex B elementary stream from libx264, by default without
// B-frames: every access unit in decoding order is also in presentation
// order. Start codes are 3 or 4 bytes as the encoder writes them.
struct H264Options {
    int width = 320;
    int height = 240;
    int framesPerSecond = 25;
    int frames = 50;
    int keyFrameInterval = 25; // frames from one IDR picture to the next
    int bFrames = 0;           // consecutive B-frames the encoder may use
    // Plain strings keep the options a literal type, usable in constexpr.
    const char* pixelFormat = "yuv420p"; // yuv422p and yuv444p select the high profiles that carry them
    const char* x264Params = "";         // passed as -x264-params, e.g. "slices=4:interlaced=1"
    const char* videoFilter = "";        // passed as -vf, e.g. "noise=alls=24:allf=t" to keep a high bit rate busy
    const char* bitstreamFilter = "";    // passed as -bsf:v, e.g. "filter_units=remove_types=6" to drop the SEI
    const char* preset = "veryfast";     // libx264's; ultrafast codes without CABAC
};
std::filesystem::path H264Stream(const H264Options& options);

// An HEVC Annex B elementary stream from libx265, with its defaults unless
// told otherwise: B-frames in a pyramid, and open GOPs, whose IRAP pictures
// after the first are CRA pictures with leading pictures.
struct H265Options {
    int width = 320;
    int height = 240;
    int framesPerSecond = 25;
    int frames = 50;
    int keyFrameInterval = 250;          // libx265's keyint (-g)
    const char* pixelFormat = "yuv420p"; // yuv420p10le gives Main 10, yuv422p10le Main 4:2:2 10
    const char* x265Params = "";         // added to -x265-params, e.g. "open-gop=0:bframes=0"
    const char* videoFilter = "";        // passed as -vf, e.g. "noise=alls=24:allf=t" to keep a high bit rate busy
    const char* preset = "medium";
};
std::filesystem::path H265Stream(const H265Options& options);

// The same encode written by ffmpeg straight into MP4, and its video taken
// out of that again as an Annex B stream with the parameter sets in front of
// every IRAP picture: the reference for what a muxer should make of it.
std::filesystem::path H265ReferenceMp4(const H265Options& options);
std::filesystem::path H265ReferenceAnnexB(const H265Options& options);

// An AAC-LC stream in ADTS framing (one header per raw frame).
struct AacOptions {
    int sampleRate = 48000; // 44100 and 48000 are the ones we record
    int channels = 2;
    int milliseconds = 2000;
};
std::filesystem::path AdtsStream(const AacOptions& options);

// The same encodes written by ffmpeg straight into MP4: the reference for
// the timeline a muxer should give them (decode times, composition offsets,
// edit lists) and for the parameter set record.
struct ReferenceMp4Options {
    H264Options video{};
    std::optional<AacOptions> audio = std::nullopt;
    int audioDelayMilliseconds = 0;          // the audio starts this much after the video
    bool negativeCompositionOffsets = false; // ctts version 1 instead of an edit for the reorder delay
};
std::filesystem::path ReferenceMp4(const ReferenceMp4Options& options);

// The reference's video taken out of it again as an Annex B stream, its
// parameter sets in front of every IDR picture: the very access units whose
// times the reference gives.
std::filesystem::path ReferenceAnnexB(const ReferenceMp4Options& options);

// The whole file; throws std::runtime_error when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Writes the file anew with `bytes`; throws std::runtime_error when it cannot.
void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// A folder for the files of `suite`, inside this run's folder (RunFolder).
std::filesystem::path OutputDirectory(const char* suite);

} // namespace orvelle::test
