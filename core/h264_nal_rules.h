// The NAL units of H.264 as the access-unit builder sees them.
#pragma once

#include "core/nal_rules.h"

namespace orvelle {

// A picture's units are its slices (types 1, 2 and 5), an IDR slice making
// it a sync sample. The configuration is captured at the first PPS, with the
// latest SPS if there was one.
class H264NalRules final : public NalRules {
public:
    VideoCodec Codec() const override { return VideoCodec::H264; }
    NalUnitFacts Classify(std::span<const BYTE> unit) override;
    std::optional<std::uint32_t> ParameterSetId(ParameterSetKind kind, std::span<const BYTE> set) const override;
    bool ConfigurationNeeds(ParameterSetKind kind) const override { return kind == ParameterSetKind::Picture; }
    void Reset() override {}
};

} // namespace orvelle
