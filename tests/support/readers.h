// What MP4 readers that nobody here wrote make of a file: ffprobe, an ffmpeg
// decode, and mp4box.js (installed into tests/js by scripts/install-deps.sh).
// Each throws std::runtime_error, with the reader's own message, when the
// reader is missing or cannot read the file at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle::test {

struct ProbedStream {
    std::string codecType; // "video" or "audio"
    std::string codecName; // "h264", "aac"
    std::string profile;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = -1;     // nb_frames: the count the file's index gives
    int64_t readFrames = -1; // nb_read_frames: packets ffprobe counted by reading
    int64_t durationTs = -1; // in time base units
    int timeBaseDenominator = 0;
    double seconds = 0;      // duration
    double startSeconds = 0; // start_time: when the first sample is presented
};

struct ProbedFile {
    std::vector<ProbedStream> streams;
    double seconds = 0; // the container's duration
};

// ffprobe -show_streams -show_format -count_frames, from its JSON output.
ProbedFile Probe(const std::filesystem::path& file);

struct ProbedPacket {
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    int64_t size = 0;
    int64_t position = 0; // byte offset in the file
    bool key = false;
};

// Every packet of one stream, in file order.
std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& file, int streamIndex);

// The index of the first stream of `codecType` ("video", "audio"); -1 when
// there is none.
int StreamIndexOf(const ProbedFile& probed, const std::string& codecType);

// The packets' presentation times in seconds (of `timeBase` ticks each)
// from the first presented, in the packets' order.
std::vector<double> PresentationTimes(const std::vector<ProbedPacket>& packets, int timeBase);

// The presentation times of the file's video in seconds from the first
// picture presented, in the file's decoding order.
std::vector<double> VideoPresentationTimes(const std::filesystem::path& file);

// What `ffmpeg -v error -i file -f null -` prints: empty when the file
// decodes cleanly.
std::string DecodeErrors(const std::filesystem::path& file);

// The same of a file cut short, but for the lines about the cut.
std::string DecodeErrorsBeforeTheCut(const std::filesystem::path& file);

// The MD5 of every picture ffmpeg decodes from the file's first video stream
// (or from an H.264 elementary stream), in presentation order, each picture
// once whatever its time (framemd5).
std::vector<std::string> PictureHashes(const std::filesystem::path& file);

struct GstreamerPlayback {
    std::string errors;       // what gst-launch-1.0 printed on an error; empty when it played to the end
    int64_t pictures = 0;     // decoded
    int64_t audioBuffers = 0; // decoded, one for each AAC frame
};

// Which tracks of a file to play.
struct PlayedTracks {
    bool video = true;
    bool audio = false;
    bool hevc = false; // the video track is HEVC
};

// Plays the file through filesrc ! qtdemux, then avdec_h264 (or, for HEVC,
// h265parse ! avdec_h265) for the video track and aacparse ! avdec_aac for
// the audio track.
GstreamerPlayback PlayWithGstreamer(const std::filesystem::path& file, PlayedTracks tracks);

// Where GStreamer's demuxer ends the file's first audio track: the end of
// its last buffer, in seconds.
double GstreamerAudioSeconds(const std::filesystem::path& file);

// When GStreamer presents each picture of the file's first video track
// (stream time, in nanoseconds), in the order it presents them.
std::vector<int64_t> GstreamerPictureTimes(const std::filesystem::path& file);

struct ParsedEdit {
    uint64_t segmentDuration = 0;
    int64_t mediaTime = 0;
    int rate = 0; // media_rate_integer
    bool operator==(const ParsedEdit&) const = default;
};

struct ParsedSample {
    int64_t decode = 0;      // in the track's time scale
    int64_t composition = 0; // decode time plus composition offset
    uint32_t duration = 0;
};

struct ParsedTrack {
    uint32_t id = 0;
    std::string codec; // "avc1.64001e", "mp4a.40.2"
    uint32_t timescale = 0;
    uint64_t duration = 0;      // mdhd, in the track's time scale
    uint64_t movieDuration = 0; // tkhd, in the movie's time scale
    uint64_t samples = 0;
    std::vector<ParsedEdit> edits;
    std::vector<uint8_t> avcExtension; // what avcC holds after the picture parameter sets
    // With Mp4BoxJsDetail::SampleTimes only:
    int compositionOffsetsVersion = -1; // of ctts; -1 without one
    std::vector<ParsedSample> sampleTimes;
};

struct ParsedMovie {
    uint32_t timescale = 0;
    uint64_t duration = 0;
    bool fragmented = false; // the movie has mvex
    std::vector<ParsedTrack> tracks;
};

enum class Mp4BoxJsDetail {
    Tracks,
    SampleTimes, // every sample's times too
};

// The movie as mp4box.js reads it.
ParsedMovie ParseWithMp4BoxJs(const std::filesystem::path& file, Mp4BoxJsDetail detail = Mp4BoxJsDetail::Tracks);

} // namespace orvelle::test
