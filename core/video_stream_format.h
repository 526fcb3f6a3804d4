// What the video converter takes from a connection: how its samples carry
// the NAL units, and the parameter sets its format block brings.
#pragma once

#include "core/format_blocks.h"
#include "core/nal_packing.h"
#include "core/stream_types.h"

#include <span>

namespace orvelle {

struct VideoStreamFormat {
    NalPacking packing;
    // MPEG2VIDEOINFO's dwSequenceHeader (either form; see sequence_header.h),
    // pointing into the format block: the track's configuration until the
    // stream's own parameter sets say otherwise. Empty when there is none.
    std::span<const BYTE> sequenceHeader;
};

// Why a video connection's type cannot make a correct track.
enum class VideoFormatProblem : std::uint8_t {
    None,
    // Length-prefixed units whose dwFlags give a length size other than 1, 2 or 4.
    NalLengthSize,
    // cbSequenceHeader runs past the format block.
    SequenceHeaderPastBlock,
    // The sequence header reads as neither form.
    UnreadableSequenceHeader,
};

struct VideoStreamReading {
    VideoFormatProblem problem = VideoFormatProblem::None;
    VideoStreamFormat format;
};

// For each sample: the packing (Annex B, or the length size that dwFlags
// gives, 4 when the block gives none) and the sequence header as it lies.
// Its units are not read here; CheckVideoStreamFormat does that once.
VideoStreamReading ReadVideoStreamFormat(StreamPacking packing, const VideoFormat& format);

// For a connection: the problem of ReadVideoStreamFormat, or of a sequence
// header that cannot be read.
VideoFormatProblem CheckVideoStreamFormat(StreamPacking packing, const VideoFormat& format);

} // namespace orvelle
