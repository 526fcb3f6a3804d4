// Decode times for video whose pictures arrive in decode order, each stamped
// with its presentation time.
#pragma once

#include "core/entry_queue.h"
#include "core/reorder_limit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvelle {

// The decode times are the presentation times sorted ascending, given out in
// decode order and shifted back by the stream's reorder delay: picture i is
// decoded at the i-th presentation time `delay` pictures earlier, the first
// `delay` pictures one step apart before the first presentation time. The
// delay is the reorder limit when a presentation time goes back among the
// pictures held before the first is given out, and 0 otherwise: a stream in
// presentation order keeps its own times and composition offsets of 0. Then
// no picture is decoded after it is presented as long as the stream keeps to
// its limit; one that does not, or that begins to reorder only later, still
// presents every picture at its time, some with a negative composition
// offset. Decode times never go back, so no duration is negative; a repeated
// time gives a duration of 0. A gap beyond the 32-bit duration field is cut
// to its largest value, and a composition offset to about 50 minutes either
// way, the most that readers take: the picture is then presented off its
// time, but the file stays readable. All times are in 90 kHz ticks.
//
// Holds at most limit + 2 pictures: the i-th presentation time is known once
// `limit` pictures after picture i have come, and a picture's duration once
// the next decode time is. Nothing it holds is ever allocated by it: held and
// ready pictures are linked through their own blocks.
//
// Thread rules: none of its own; its owner (the writer, on the worker
// thread) serialises every use.
class DecodeTimeline {
public:
    static constexpr std::size_t Capacity = MaxReorderLimit + 2;

    DecodeTimeline() = default;
    DecodeTimeline(const DecodeTimeline&) = delete;
    DecodeTimeline& operator=(const DecodeTimeline&) = delete;

    // Forgets every picture; those that follow may be reordered by up to
    // `reorderLimit` pictures (MaxReorderLimit at most).
    void Reset(std::uint32_t reorderLimit);

    // Takes the next picture in decode order, with its presentation `start`
    // and its own length as `duration`.
    void Add(MuxEntry picture);
    // Gives every picture held its times, as no picture follows for now; the
    // last one keeps its own length, or the one before it when it has none.
    void Flush();

    // The next picture in decode order with its decode time, its duration (to
    // the next decode time) and its composition offset set.
    bool HasReady() const { return !ready.IsEmpty(); }
    MuxEntry TakeReady() { return ready.PopFront(); }

    std::size_t HeldCount() const { return progress.heldCount; }

private:
    void ChooseDelay();
    // Gives the held pictures in order the decode times that are known, or,
    // with `all`, every one.
    void AssignDecodeTimes(bool all);
    // Moves the pictures whose duration is known to `ready`; with `all`,
    // the last one too.
    void Release(bool all);
    void PushPresentation(std::int64_t time);
    std::int64_t PopEarliestPresentation();

    // Everything but the pictures, as it is for a new stream.
    struct Progress {
        std::size_t heldCount = 0;
        // The decode times of the first `assignedCount` held pictures.
        std::array<std::int64_t, Capacity> assigned{};
        std::size_t assignedCount = 0;
        // Presentation times not given out yet, as a min-heap.
        std::array<std::int64_t, Capacity> presentations{};
        std::size_t presentationCount = 0;
        std::int64_t latestPresentation = std::numeric_limits<std::int64_t>::min();
        bool reorderSeen = false;
        bool delayChosen = false;
        // Decode times still to give before the first presentation time,
        // the step between them and that time.
        std::uint32_t stepsBefore = 0;
        std::int64_t step = 1;
        std::int64_t firstPresentation = 0;
        // The earliest decode time the next picture may have.
        std::int64_t decodeFloor = std::numeric_limits<std::int64_t>::min();
        std::uint32_t lastDuration = 0;
        // Where the next picture given out lies in the file: the first
        // decode time and the durations since.
        bool anyReleased = false;
        std::int64_t fileDecodeTime = 0;
    };

    std::uint32_t limit = MaxReorderLimit;
    Progress progress;
    // The pictures not yet ready, in decode order.
    EntryQueue held;
    EntryQueue ready;
};

} // namespace orvelle
