// Which parameter sets that come after the video track's configuration stay
// in the access units.
#pragma once

#include "core/byte_buffer.h"

#include <bitset>
#include <span>

namespace orvelle {

// A decoder of the track starts from the sets of its configuration and takes
// in-band sets as they come, one set per id. A set that differs from the
// configuration's (another set of the same id, or a new id) is kept in-band
// wherever it appears, so that every picture decodes as in the stream, also
// after a seek to a later sync sample. A set identical to the
// configuration's is dropped as a repeat, unless another set of its id went
// in-band since: then it is kept, to put the decoder back on it. A decoder
// may forget the picture parameter sets of a sequence parameter set that
// changes, so every PPS after an SPS kept in-band is kept too.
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

    // The SPS and PPS (header byte onwards) of the track's configuration.
    // Without memory to keep them, every later set is kept in-band.
    void Configure(std::span<const BYTE> sps, std::span<const BYTE> pps);

    // Starts the decisions for an access unit from those committed.
    void BeginUnit() { unit = committed; }
    // Whether `set`, an SPS or a PPS after the configuration, stays in-band.
    bool KeepInBand(std::span<const BYTE> set);
    void CommitUnit() { committed = unit; }

    void Reset();

private:
    // Ids whose latest in-band set differs from the configuration's.
    struct Changed {
        std::bitset<32> sequences;
        std::bitset<256> pictures;
    };

    ByteBuffer configuredSequence;
    ByteBuffer configuredPicture;
    bool configured = false;
    Changed committed;
    Changed unit;
};

} // namespace orvelle
