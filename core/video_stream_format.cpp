/*
 * Turns a connection's packing and format block into the unit framing and sequence header to work
 * with. ReadVideoStreamFormat only picks fields out; CheckVideoStreamFormat builds on it and also
 * walks the header's units.
 */
#include "core/video_stream_format.h"

#include "core/sequence_header.h"

namespace orvelle {

namespace {

// The length size of MPEG2VIDEOINFO's dwFlags; 0 there says nothing.
constexpr std::uint8_t DefaultNalLengthSize = 4;

bool IsNalLengthSize(DWORD size)
{
    return size == 1 || size == 2 || size == 4;
}

} // namespace

VideoStreamReading ReadVideoStreamFormat(StreamPacking packing, const VideoFormat& format)
{
    VideoStreamReading reading;
    if (format.sequenceHeaderPastBlock) {
        reading.problem = VideoFormatProblem::SequenceHeaderPastBlock;
        return reading;
    }
    reading.format.sequenceHeader = format.sequenceHeader;
    // Start codes need no length size, so dwFlags is not looked at for these packings.
    if (packing != StreamPacking::LengthPrefixed) {
        return reading;
    }
    reading.format.packing.framing = NalFraming::LengthPrefixed;
    if (format.mpeg2Flags == 0) {
        reading.format.packing.lengthSize = DefaultNalLengthSize;
    } else if (IsNalLengthSize(format.mpeg2Flags)) {
        reading.format.packing.lengthSize = static_cast<std::uint8_t>(format.mpeg2Flags);
    } else {
        reading.problem = VideoFormatProblem::NalLengthSize;
    }
    return reading;
}

VideoFormatProblem CheckVideoStreamFormat(StreamPacking packing, const VideoFormat& format)
{
    const VideoStreamReading reading = ReadVideoStreamFormat(packing, format);
    // The header is walked only when the fields were read without a problem, so an earlier problem
    // is the one reported. An empty header passes.
    if (reading.problem == VideoFormatProblem::None && !IsReadableSequenceHeader(reading.format.sequenceHeader)) {
        return VideoFormatProblem::UnreadableSequenceHeader;
    }
    return reading.problem;
}

} // namespace orvelle
