// The ways an H.264 or HEVC encoder's output pin presents its stream: the
// subtype, the format block, where the parameter sets travel and how each
// sample packs its NAL units.
#pragma once

#include "core/nal/video_codec.h"
#include "platform/dshow_types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::test {

enum class SequenceHeaderForm {
    None,
    AnnexB,
    TwoByteLengths,
};

struct VideoDialect {
    const char* name;
    VideoCodec codec;
    const GUID* subtype;
    // FORMAT_VideoInfo, FORMAT_MPEG2Video, or FORMAT_None for no block.
    const GUID* formatType;
    // Bytes of each NAL unit's length in the samples; 0 for start codes.
    int lengthSize;
    // MPEG2VIDEOINFO's dwFlags and what its dwSequenceHeader holds.
    DWORD mpeg2Flags;
    SequenceHeaderForm sequenceHeader;
    // The parameter sets stay in the samples as the encoder wrote them.
    bool parameterSetsInSamples;
};

// Every dialect the muxer takes: 'H264' in each of its format blocks and its
// other names, the parameter sets in the samples or only in the sequence
// header (both forms), 'AVC1' and 'avc1' with each length size; where the
// MP4 library writes HEVC tracks, 'HEVC' and 'H265' likewise, and 'hvc1' and
// 'HVC1' with lengths of 2 and 4 bytes.
std::span<const VideoDialect> VideoDialects();
// The dialect of that name; throws std::out_of_range for none.
const VideoDialect& VideoDialectNamed(const char* name);

// What the format block describes of the stream.
struct VideoShape {
    LONG width = 0;
    LONG height = 0;
    REFERENCE_TIME frameDuration = 0;
    // The configuration's parameter sets in the order of their kinds (VPS,
    // SPS, PPS), header byte onwards.
    std::vector<std::span<const std::uint8_t>> sets;
};

// The format block's bytes; empty for a dialect without one.
std::vector<std::uint8_t> VideoFormatBlock(const VideoDialect& dialect, const VideoShape& shape);

// One access unit as the encoder wrote it (Annex B) as the dialect delivers
// it: its parameter sets dropped when the format block carries them, its
// units behind lengths for a length-prefixed dialect. Units of a sample that
// was an Annex B one stay as they were, start codes and all.
std::vector<std::uint8_t> RepackAccessUnit(const VideoDialect& dialect, std::span<const std::uint8_t> annexB);

// The first parameter set of each kind that `codec` has, in the order of
// their kinds, in an Annex B stream; those missing left out.
std::vector<std::span<const std::uint8_t>> FindFirstParameterSets(std::span<const std::uint8_t> annexB,
                                                                  VideoCodec codec);

} // namespace orvelle::test
