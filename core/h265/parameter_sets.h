// The video, sequence and picture parameter sets an HEVC stream has given,
// by id, for the slice segment headers that refer to them.
#pragma once

#include "core/h265/picture_parameter_set.h"
#include "core/h265/sequence_parameter_set.h"
#include "core/h265/video_parameter_set.h"
#include "core/nal/parameter_set_table.h"

#include <cstdint>

namespace orvelle {

class H265ParameterSets {
public:
    // The parsers give ids within range; a set of any other id is not kept.
    void Store(const H265VideoParameters& video) { videos.Store(video.videoParameterSetId, video); }
    void Store(const H265Sequence& sequence) { sequences.Store(sequence.seqParameterSetId, sequence); }
    void Store(const H265PictureParameters& picture) { pictures.Store(picture.picParameterSetId, picture); }

    // Null for an id the stream has not given (or beyond the ids there are).
    const H265VideoParameters* Video(std::uint32_t id) const { return videos.Find(id); }
    const H265Sequence* Sequence(std::uint32_t id) const { return sequences.Find(id); }
    const H265PictureParameters* Picture(std::uint32_t id) const { return pictures.Find(id); }

private:
    ParameterSetTable<H265VideoParameters, 16> videos;
    ParameterSetTable<H265Sequence, 16> sequences;
    ParameterSetTable<H265PictureParameters, 64> pictures;
};

} // namespace orvelle
