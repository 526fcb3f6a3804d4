// Real encoder output for the benchmarks: two seconds of 1080p30 H.264 (and
// HEVC) at about 50 Mbit/s, made once with ffmpeg (libx264, libx265) into the
// build tree as bench/compare.sh makes its input. The noise keeps the encoder at the
// asked-for rate; ultrafast codes without CABAC, whose output holds many
// more 01 bytes than CABAC's near-random bytes, the harder case for a search.
#pragma once

#include "tests/support/encoded_samples.h"

namespace orvelle::bench {

inline constexpr test::H264Options HighRate1080p{.width = 1920,
                                                 .height = 1080,
                                                 .framesPerSecond = 30,
                                                 .frames = 60,
                                                 .keyFrameInterval = 60,
                                                 .x264Params = "bitrate=50000:vbv-maxrate=50000:vbv-bufsize=50000",
                                                 .videoFilter = "noise=alls=24:allf=t",
                                                 .preset = "ultrafast"};

inline const test::EncodedVideo& HighRateVideo()
{
    return test::EncodedVideoOf(HighRate1080p);
}

// The same picture, length and rate from libx265, for HEVC beside H.264.
inline constexpr test::H265Options HighRateHevc1080p{.width = 1920,
                                                     .height = 1080,
                                                     .framesPerSecond = 30,
                                                     .frames = 60,
                                                     .keyFrameInterval = 60,
                                                     .x265Params = "bitrate=50000:vbv-maxrate=50000:vbv-bufsize=50000",
                                                     .videoFilter = "noise=alls=24:allf=t",
                                                     .preset = "ultrafast"};

inline const test::EncodedVideo& HighRateHevc()
{
    return test::EncodedVideoOf(HighRateHevc1080p);
}

} // namespace orvelle::bench
