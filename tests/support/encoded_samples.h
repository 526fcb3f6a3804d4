// The encoder output of media.h cut into the samples an encoder's output pin
// delivers: one access unit per video sample (H.264 or HEVC Annex B, in
// decoding order, with the start codes the encoder wrote), one raw AAC frame
// per audio sample. Each is made once per process and options and kept; a
// missing ffmpeg throws as media.h says.
#pragma once

#include "tests/support/elementary_streams.h"
#include "tests/support/media.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvelle::test {

struct EncodedVideo {
    std::vector<uint8_t> stream;               // the encoder's Annex B output
    std::vector<AccessUnit> units;             // pointing into `stream`
    std::vector<std::vector<uint8_t>> samples; // AnnexBBytes of each unit

    std::size_t LargestSample() const;
};

struct EncodedAudio {
    std::vector<uint8_t> stream;               // the encoder's ADTS output
    AdtsFrames adts;                           // pointing into `stream`
    std::vector<std::vector<uint8_t>> samples; // each raw frame, header removed
};

const EncodedVideo& EncodedVideoOf(const H264Options& options);
const EncodedVideo& EncodedVideoOf(const H265Options& options);
const EncodedAudio& EncodedAudioOf(const AacOptions& options);

} // namespace orvelle::test
