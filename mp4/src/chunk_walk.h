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
    // Sized by resize: g++ 12 at -O3 takes the sized constructor here for a
    // delete of a pointer it cannot follow (free-nonheap-object).
    std::vector<size_t> nextSample;
    nextSample.resize(movie.tracks.size());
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
