// The chunks of one track with their file offsets, found by walking the
// movie's chunk order over the sample sizes of every track: offsets are
// computed when needed rather than kept per chunk.
#pragma once

#include "mp4/src/movie.h"

#include <cstdint>
#include <vector>

namespace orvelle::mp4 {

// Calls visit(offset, sampleCount) for every chunk of the track, in order.
template <typename Visit>
void ForEachChunk(const Movie& movie, size_t trackIndex, Visit&& visit)
{
    std::vector<size_t> nextSample(movie.tracks.size(), 0);
    uint64_t offset = MediaDataStart;
    for (size_t i = 0; i < movie.chunks.Size(); ++i) {
        const ChunkRun run = movie.chunks[i];
        const SegmentedArray<uint32_t>& sizes = movie.tracks[run.TrackIndex()]->samples.Sizes();
        size_t& sample = nextSample[run.TrackIndex()];
        if (run.TrackIndex() == trackIndex) {
            visit(offset, run.Samples());
        }
        for (uint32_t n = 0; n < run.Samples(); ++n) {
            offset += sizes[sample++];
        }
    }
}

} // namespace orvelle::mp4
