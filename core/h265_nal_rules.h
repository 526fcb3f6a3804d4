// The NAL units of HEVC as the access-unit builder sees them.
#pragma once

#include "core/h265/picture_order_count.h"
#include "core/nal_rules.h"

namespace orvelle {

// A picture's units are its slice segments (the VCL types), an IRAP picture
// being a sync sample; the RASL pictures of an IRAP picture that decoding
// starts at cannot be decoded. The configuration is captured once a VPS, an
// SPS and a PPS have come.
class H265NalRules final : public NalRules {
public:
    VideoCodec Codec() const override { return VideoCodec::H265; }
    NalUnitFacts Classify(std::span<const BYTE> unit) override;
    std::optional<std::uint32_t> ParameterSetId(ParameterSetKind kind, std::span<const BYTE> set) const override;
    bool ConfigurationNeeds(ParameterSetKind) const override { return true; }
    void Reset() override { leadingPictures.Reset(); }

private:
    H265UndecodableLeadingPictures leadingPictures;
};

} // namespace orvelle
