// HEVC as the Annex B reader splits it: a new access unit starts at an
// access unit delimiter, parameter set, prefix SEI or other leading unit
// that follows a picture's slice segments, or at a slice segment that is its
// picture's first (first_slice_segment_in_pic_flag; of the first colour
// plane, for a picture coded as three). Every parameter set is
// parsed and kept by its id; each access unit's first slice segment header
// is parsed with them. The RASL pictures of the IRAP picture that decoding
// starts at (the stream's first, or the first after an end of sequence)
// cannot be decoded and are not delivered.
#pragma once

#include "tools/mp4mux/access_unit_syntax.h"

#include <memory>
#include <optional>

namespace orvelle {

// Allocates its store of parameter sets when made, which may throw
// std::bad_alloc.
class H265AccessUnitSyntax final : public AccessUnitSyntax {
public:
    VideoCodec Codec() const override { return VideoCodec::H265; }
    NalPeek Peek(std::span<const std::uint8_t> firstBytes, bool unitHasPicture, SyntaxProblem& problem) override;
    Consumed Consume(std::span<const std::uint8_t> unit, const NalPeek& peek, bool firstSliceOfUnit,
                     bool streamEndsHere, std::optional<ParameterSetName>& set, SyntaxProblem& problem) override;
    void BeginUnit() override;
    PictureFate EndUnit() override;
    CodedPicture Picture() const override { return picture; }
    const char* MissingParameterSets() const override;
    VideoStreamFacts FirstSequenceFacts() const override { return FactsOf(*firstSequence); }

private:
    bool HaveParameterSets() const { return haveVideoSet && firstSequence && havePictureSet; }

    std::unique_ptr<H265ParameterSets> sets = std::make_unique<H265ParameterSets>();
    std::optional<H265Sequence> firstSequence;
    bool haveVideoSet = false;
    bool havePictureSet = false;
    // Only then does telling pictures apart read a first segment's header.
    bool separateColourPlanesSeen = false;
    H265UndecodableLeadingPictures leadingPictures;
    // An end of sequence came in the access unit being gathered.
    bool sequenceEnded = false;
    bool undecodable = false;
    H265Picture picture;
};

} // namespace orvelle
