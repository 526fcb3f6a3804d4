// The sequence and picture parameter sets a stream has given, by id, for the
// slice headers that refer to them.
#pragma once

#include "core/h264/picture_parameter_set.h"
#include "core/h264/sequence_parameter_set.h"
#include "core/nal/parameter_set_table.h"

#include <cstdint>

namespace orvelle {

// About 40 KiB: hold it where it lives long, not on a small stack.
class H264ParameterSets {
public:
    // The parsers give ids within range; a set of any other id is not kept.
    void Store(const H264Sequence& sequence) { sequences.Store(sequence.seqParameterSetId, sequence); }
    void Store(const H264PictureParameters& picture) { pictures.Store(picture.picParameterSetId, picture); }

    // Null for an id the stream has not given (or beyond the ids there are).
    const H264Sequence* Sequence(std::uint32_t id) const { return sequences.Find(id); }
    const H264PictureParameters* Picture(std::uint32_t id) const { return pictures.Find(id); }

private:
    ParameterSetTable<H264Sequence, 32> sequences;
    ParameterSetTable<H264PictureParameters, 256> pictures;
};

} // namespace orvelle
