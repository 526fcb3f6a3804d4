// Decode times for video whose pictures arrive in decode order, each stamped
// with its presentation time.
#pragma once

#include "core/entry_queue.h"
#include "core/h264/reorder_limit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace orvelle {

// The decode times are the presentation times sorted ascending, given out in
// decode order and shifted back by the stream's reorder delay: picture i is
// decoded at the i-th presentation time `delay` pictures earlier, the first
// `delay` pictures one step apart before the first presentation time. The
// delay starts as the reorder limit when a presentation time goes back among
// the first pictures, and as 0 otherwise: a stream in presentation order
// keeps its own times and composition offsets of 0.
//
// A picture gets its decode time only once Lookahead pictures after it are
// known, as many as any stream may reorder. When one of them is reordered
// deeper than the delay (an encoder restarted with B-frames, a stream whose
// reordering begins late or exceeds its SPS), the delay grows by one picture
// at a time: each growth places a decode time between the last one and the
// next presentation time instead of taking that time, so the decode times
// fall back behind the presentation before the picture that needs it. So
// decode times strictly increase (no duration is 0) and no picture is
// decoded after it is presented: every composition offset is at least 0 and
// every picture is presented at its time. Only a stream that holds a picture
// back further than the lookahead, or repeats a time, can make a picture due
// before its decode time; its offset is then 0 and it is presented at its
// decode time instead. A gap beyond the 32-bit duration field is cut to its
// largest value, and a composition offset to about 50 minutes, the most that
// readers take: the picture is then presented off its time, but the file
// stays readable. All times are in 90 kHz ticks.
//
// Holds at most Capacity pictures. Nothing it holds is ever allocated by it:
// held and ready pictures are linked through their own blocks.
//
// Thread rules: none of its own; its owner (the writer, on the worker
// thread) serialises every use.
class DecodeTimeline {
public:
    static constexpr std::size_t Lookahead = MaxReorderLimit;
    // A picture's duration is known once the next one has its decode time.
    static constexpr std::size_t Capacity = Lookahead + 2;

    DecodeTimeline() = default;
    DecodeTimeline(const DecodeTimeline&) = delete;
    DecodeTimeline& operator=(const DecodeTimeline&) = delete;

    // Forgets every picture; the delay of those that follow starts at
    // `reorderLimit` pictures (MaxReorderLimit at most) if they reorder.
    void Reset(std::uint32_t reorderLimit);

    // Takes the next picture in decode order, with its presentation `start`
    // and its own length as `duration`.
    void Add(MuxEntry picture);
    // Gives every picture held its times, as no picture follows for now; the
    // last one keeps its own length, or the one before it when it has none,
    // and more where the decode times have fallen back: the track's decode
    // times then span as long as its pictures are presented.
    void Flush();

    // The next picture in decode order with its decode time, its duration (to
    // the next decode time), its composition offset and its own length as
    // `presentedDuration` set.
    bool HasReady() const { return !ready.IsEmpty(); }
    MuxEntry TakeReady() { return ready.PopFront(); }

    std::size_t HeldCount() const { return progress.heldCount; }

private:
    // Presentation times not given out as decode times yet: those of the
    // pictures held, and up to the delay's worth more.
    static constexpr std::size_t PresentationCapacity = Capacity + MaxReorderLimit;

    void ChooseDelay();
    // Gives the held pictures in order the decode times that are known, or,
    // with `all`, every one.
    void AssignDecodeTimes(bool all);
    std::int64_t NextDecodeTime();
    // Moves the pictures whose duration is known to `ready`; with `all`,
    // the last one too.
    void Release(bool all);
    void PushPresentation(std::int64_t time);
    std::int64_t PopEarliestPresentation();

    // Everything but the pictures, as it is for a new stream.
    struct Progress {
        std::size_t heldCount = 0;
        // The presentation times of the held pictures, in decode order.
        std::array<std::int64_t, Capacity> heldPresentations{};
        // The decode times of the first `assignedCount` held pictures.
        std::array<std::int64_t, Capacity> assigned{};
        std::size_t assignedCount = 0;
        // Presentation times not given out yet, as a min-heap.
        std::array<std::int64_t, PresentationCapacity> presentations{};
        std::size_t presentationCount = 0;
        // The most pictures decoded before a picture and presented after
        // it, of any picture seen.
        std::uint32_t deepestReorder = 0;
        bool delayChosen = false;
        std::uint32_t delay = 0;
        // Decode times still to give before the first presentation time,
        // the step between them and that time.
        std::uint32_t stepsBefore = 0;
        std::int64_t step = 1;
        std::int64_t firstPresentation = 0;
        // The span the pictures seen are presented over.
        std::int64_t earliestPresentation = std::numeric_limits<std::int64_t>::max();
        std::int64_t presentationEnd = std::numeric_limits<std::int64_t>::min();
        // The earliest decode time the next picture may have.
        std::int64_t decodeFloor = std::numeric_limits<std::int64_t>::min();
        std::int64_t lastDecode = 0;
        std::uint32_t lastDuration = 0;
        // Where the next picture given out lies in the file: the first
        // decode time and the durations since.
        bool anyReleased = false;
        std::int64_t fileDecodeStart = 0;
        std::int64_t fileDecodeTime = 0;
    };

    std::uint32_t limit = MaxReorderLimit;
    Progress progress;
    // The pictures not yet ready, in decode order.
    EntryQueue held;
    EntryQueue ready;
};

} // namespace orvelle
