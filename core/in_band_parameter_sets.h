// Which parameter sets that come after the video track's configuration stay
// in the access units.
#pragma once

#include "core/byte_buffer.h"
#include "core/nal/video_codec.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

namespace orvelle {

// A decoder of the track starts from the sets of its configuration and takes
// in-band sets as they come, one set per id of each kind. A set that differs
// from the configuration's (another set of the same id, or a new id) is kept
// in-band wherever it appears, so that every picture decodes as in the
// stream, also after a seek to a later sync sample. A set identical to the
// configuration's is dropped as a repeat, unless another set of its id went
// in-band since: then it is kept, to put the decoder back on it. A decoder
// may forget the sets that refer to a set that changes, so every set of a
// later kind (a PPS after an SPS, an SPS or PPS after a VPS) after one kept
// in-band is kept too.
//
// The decisions for one access unit take effect when it is committed, so
// that the bytes of a unit that is not pushed yet can be looked at again.
//
// Thread rules: none of its own; used by the access-unit builder only.
class InBandParameterSets {
public:
    InBandParameterSets() = default;
    InBandParameterSets(const InBandParameterSets&) = delete;
    InBandParameterSets& operator=(const InBandParameterSets&) = delete;

    // The set of each kind (header onwards; empty for a kind the codec does
    // not have) in the track's configuration. Without memory to keep them,
    // every later set is kept in-band.
    void Configure(const std::array<std::span<const BYTE>, ParameterSetKindCount>& sets);

    // Starts the decisions for an access unit from those committed.
    void BeginUnit() { unit = committed; }
    // Whether `set`, of `kind` and with `id` (none when it could not be
    // read), coming after the configuration, stays in-band.
    bool KeepInBand(ParameterSetKind kind, std::optional<std::uint32_t> id, std::span<const BYTE> set);
    void CommitUnit() { committed = unit; }

    void Reset();

private:
    // The most ids any kind has (H.264's picture parameter sets).
    static constexpr std::size_t MostIds = 256;
    // Ids whose latest in-band set differs from the configuration's, by kind.
    using Changed = std::array<std::bitset<MostIds>, ParameterSetKindCount>;

    std::array<ByteBuffer, ParameterSetKindCount> configuredSets;
    bool configured = false;
    Changed committed;
    Changed unit;
};

} // namespace orvelle
