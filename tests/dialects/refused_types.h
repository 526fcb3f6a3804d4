// Media types that an encoder may offer but that cannot make a correct track:
// the muxer answers each at connection with VFW_E_TYPE_NOT_ACCEPTED.
#pragma once

#include "platform/dshow_types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::test {

struct RefusedType {
    const char* name;
    GUID majorType;
    GUID subtype;
    GUID formatType;
    std::vector<std::uint8_t> block;
};

// Raw AAC without a rate (no block, cbSize 0 with no rate), with channels
// that no configuration names, with a block shorter than its cbSize;
// MPEG_HEAAC with ADIF or LOAS payload or without its HEAACWAVEINFO; LATM,
// LOAS and PCM; length-prefixed H.264 with three-byte lengths; sequence
// headers that run past the block or read as neither form; pictures larger
// than a track holds.
std::span<const RefusedType> RefusedTypes();

} // namespace orvelle::test
