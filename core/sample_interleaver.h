// The order in which the samples of the two tracks go into the file.
#pragma once

#include "core/entry_queue.h"

#include <cstdint>
#include <optional>

namespace orvelle {

// The tracks whose pins were connected when the run began.
struct ConnectedTracks {
    bool video = false;
    bool audio = false;
};

// Merges the samples of the two tracks by decode time (`decodeTime`, in the
// movie's time scale; video first at equal times), so that the order of the
// writes, and with it the file's layout, is the same however the two streams
// arrived. A sample is due once the other track has given a sample at or
// past its time, has ended, or was not connected; each track's own samples
// keep their order and their times never go back.
//
// Waiting is bounded: once a track holds more than StallTicks of media
// beyond the sample it waits to write, the other one is taken to have
// stalled, and that sample is written without waiting. Only then does the
// order depend on when the samples came.
//
// Nothing is allocated: held samples are linked through their own blocks.
//
// Thread rules: none of its own; its owner (the writer, on the worker thread)
// serialises every use.
class SampleInterleaver {
public:
    // Four seconds of media at 90 kHz.
    static constexpr std::int64_t StallTicks = 4 * 90000;

    SampleInterleaver() = default;
    SampleInterleaver(const SampleInterleaver&) = delete;
    SampleInterleaver& operator=(const SampleInterleaver&) = delete;

    // Forgets every sample held; the next run has `tracks` connected, none ended.
    void Reset(ConnectedTracks tracks);

    // Takes the next sample of its kind, its decode time set.
    void Add(MuxEntry sample);
    // Whether more samples of `kind` are to be waited for: a track that has
    // ended is not, until it says otherwise.
    void SetEnded(EntryKind kind, bool ended);
    bool IsAwaited(EntryKind kind) const;

    // The kind of the sample due next, if one is; with `everything`, the
    // earliest held whatever the other track may still bring.
    std::optional<EntryKind> NextDue(bool everything) const;
    // Hands over the front sample of `kind`, which must be held.
    MuxEntry Take(EntryKind kind);

    bool IsEmpty() const { return video.samples.IsEmpty() && audio.samples.IsEmpty(); }

private:
    struct Track {
        EntryQueue samples;
        bool connected = false;
        bool ended = false;
        bool anySeen = false;
        // The decode time of the latest sample added.
        std::int64_t latest = 0;
    };

    Track& Of(EntryKind kind) { return kind == EntryKind::Audio ? audio : video; }
    const Track& Of(EntryKind kind) const { return kind == EntryKind::Audio ? audio : video; }

    Track video;
    Track audio;
};

} // namespace orvelle
