// H.264 as the Annex B reader splits it: a new access unit starts at an
// access unit delimiter, SEI, SPS, PPS or prefix NAL unit that follows a
// slice, or at a slice whose first_mb_in_slice is 0 (and, for a picture
// coded as separate colour planes, of the first plane: the three are one
// access unit). Every parameter set is parsed and kept by its id (an SPS of
// pictures wider or taller than the 65535 pixels an MP4 track holds is
// refused); each access unit's first slice header is parsed with them.
#pragma once

#include "core/nal/bit_reader.h"
#include "tools/mp4mux/access_unit_syntax.h"

#include <memory>
#include <optional>

namespace orvelle {

// Allocates its store of parameter sets when made, which may throw
// std::bad_alloc.
class H264AccessUnitSyntax final : public AccessUnitSyntax {
public:
    VideoCodec Codec() const override { return VideoCodec::H264; }
    NalPeek Peek(std::span<const std::uint8_t> firstBytes, bool unitHasPicture, SyntaxProblem& problem) override;
    Consumed Consume(std::span<const std::uint8_t> unit, const NalPeek& peek, bool firstSliceOfUnit,
                     bool streamEndsHere, std::optional<ParameterSetName>& set, SyntaxProblem& problem) override;
    void BeginUnit() override;
    PictureFate EndUnit() override;
    CodedPicture Picture() const override { return picture; }
    const char* MissingParameterSets() const override;
    VideoStreamFacts FirstSequenceFacts() const override { return FactsOf(*firstSequence); }

private:
    // colour_plane_id, read from `fields` after pic_parameter_set_id, when
    // the sets it refers to say the picture has separate colour planes.
    std::uint32_t ColourPlaneOf(std::uint32_t picParameterSetId, BitReader& fields) const;

    std::unique_ptr<H264ParameterSets> sets = std::make_unique<H264ParameterSets>();
    std::optional<H264Sequence> firstSequence;
    bool havePictureParameterSet = false;
    // Only then does telling pictures apart read past slice_type.
    bool separateColourPlanesSeen = false;
    H264Picture picture;
};

} // namespace orvelle
