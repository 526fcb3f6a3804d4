// What a video stream's first SPS says of it, whatever its codec: what the
// media type, the frame rate and the summary are made from.
#pragma once

#include "core/h264/sequence_parameter_set.h"
#include "core/h265/sequence_parameter_set.h"
#include "core/nal/video_codec.h"
#include "tools/mp4mux/video_frame_rate.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvelle {

struct VideoStreamFacts {
    VideoCodec codec = VideoCodec::H264;
    std::uint32_t width = 0; // after cropping
    std::uint32_t height = 0;
    std::uint32_t chromaFormatIdc = 1; // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4
    std::uint32_t bitDepth = 8;        // of the luma
    std::string profile;               // as users know it: "High", "Main 10"
    // What the VUI timing gives.
    StreamTiming timing;
};

VideoStreamFacts FactsOf(const H264Sequence& sequence);
VideoStreamFacts FactsOf(const H265Sequence& sequence);

// "H.264", "HEVC".
const char* CodecName(VideoCodec codec);

// The most bytes a picture of the stream should ever take: one coded
// without compression (8-bit or deeper samples, luma and both chroma
// planes), plus slice and parameter set headers.
std::size_t UncompressedPictureBytes(const VideoStreamFacts& facts);

} // namespace orvelle
