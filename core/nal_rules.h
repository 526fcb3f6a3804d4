// What the access-unit builder needs to know of a codec's NAL units, so that
// one builder serves H.264 and HEVC alike: which units are parameter sets and
// of what kind, which are a picture's and whether that picture is a sync
// sample or one that cannot be decoded, which kinds a track's configuration
// needs, and how a set's id is read.
#pragma once

#include "core/nal/video_codec.h"
#include "platform/win_types.h"

#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

enum class NalUnitRole : std::uint8_t {
    ParameterSet,
    Picture,
    // A picture's unit, of a picture that cannot be decoded from where the
    // stream started (a starting CRA picture's RASL pictures): dropped.
    UndecodablePicture,
    Other,
};

struct NalUnitFacts {
    NalUnitRole role = NalUnitRole::Other;
    ParameterSetKind setKind = ParameterSetKind::Sequence; // of a parameter set
    bool sync = false;                                     // of a picture: decoding may begin at it
    bool pictureData = false; // a picture is coded in it (H.264's data partitions B and C too)
};

// Thread rules: none of its own; one stream's units, one at a time, in
// stream order (Classify may remember what it has seen).
class NalRules {
public:
    virtual VideoCodec Codec() const = 0;
    // What `unit` (header onwards, not empty) is to the track.
    virtual NalUnitFacts Classify(std::span<const BYTE> unit) = 0;
    // The id of a parameter set among those of its kind; none when it cannot
    // be read or lies beyond the ids there are.
    virtual std::optional<std::uint32_t> ParameterSetId(ParameterSetKind kind, std::span<const BYTE> set) const = 0;
    // Whether the configuration cannot be made without a set of `kind`; it
    // is captured once the last of those has come, with every kind's latest.
    virtual bool ConfigurationNeeds(ParameterSetKind kind) const = 0;
    // Forgets what Classify remembered, for a new stream.
    virtual void Reset() = 0;

protected:
    ~NalRules() = default;
};

} // namespace orvelle
