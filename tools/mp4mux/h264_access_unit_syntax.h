// H.264 as the Annex B reader splits it: a new access unit starts at an
// access unit delimiter, SEI, SPS, PPS or prefix NAL unit that follows a
// slice, or at a slice whose first_mb_in_slice is 0. Every parameter set is
// parsed and kept by its id; each access unit's first slice header is
// parsed with them.
#pragma once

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
                     bool streamEndsHere, SyntaxProblem& problem) override;
    void BeginUnit() override;
    PictureFate EndUnit() override;
    CodedPicture Picture() const override { return picture; }
    const char* MissingParameterSets() const override;
    VideoStreamFacts FirstSequenceFacts() const override { return FactsOf(*firstSequence); }

private:
    std::unique_ptr<H264ParameterSets> sets = std::make_unique<H264ParameterSets>();
    std::optional<H264Sequence> firstSequence;
    bool havePictureParameterSet = false;
    H264Picture picture;
};

} // namespace orvelle
