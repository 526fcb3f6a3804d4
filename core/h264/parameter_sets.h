// The sequence and picture parameter sets a stream has given, by id, for the
// slice headers that refer to them.
#pragma once

#include "core/h264/picture_parameter_set.h"
#include "core/h264/sequence_parameter_set.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvelle {

// A later set of an id replaces the earlier one, as it does for a decoder.
// About 40 KiB: hold it where it lives long, not on a small stack.
class H264ParameterSets {
public:
    // The parsers give ids within range; a set of any other id is not kept.
    void Store(const H264Sequence& sequence) { Put(sequences, sequence.seqParameterSetId, sequence); }
    void Store(const H264PictureParameters& picture) { Put(pictures, picture.picParameterSetId, picture); }

    // Null for an id the stream has not given (or beyond the ids there are).
    const H264Sequence* Sequence(std::uint32_t id) const { return Find(sequences, id); }
    const H264PictureParameters* Picture(std::uint32_t id) const { return Find(pictures, id); }

private:
    template <typename Set, std::size_t Count>
    static void Put(std::array<std::optional<Set>, Count>& sets, std::uint32_t id, const Set& set)
    {
        if (id < Count) {
            sets[id] = set;
        }
    }

    template <typename Set, std::size_t Count>
    static const Set* Find(const std::array<std::optional<Set>, Count>& sets, std::uint32_t id)
    {
        return id < Count && sets[id] ? &*sets[id] : nullptr;
    }

    std::array<std::optional<H264Sequence>, 32> sequences;
    std::array<std::optional<H264PictureParameters>, 256> pictures;
};

} // namespace orvelle
