// The loop of one streaming thread: each unit of a stream into a sample from
// the downstream pin's allocator, timed, delivered with Receive; then end of
// stream.
#pragma once

#include "platform/dshow_interfaces.h"
#include "tools/mp4mux/elementary_stream.h"
#include "tools/mp4mux/interleave_gate.h"

#include <atomic>
#include <cstdint>

namespace orvelle {

enum class DeliveryEnd {
    Completed,   // every unit delivered, then end of stream
    Stopped,     // asked to stop before the stream ended
    InputFailed, // the stream is unusable from some point on: its Error() says why
    Refused,     // downstream failed a call (or answered S_FALSE to Receive): `result`
};

struct DeliveryOutcome {
    DeliveryEnd end = DeliveryEnd::Completed;
    HRESULT result = S_OK;
};

// Where a delivery is, for whoever watches it from another thread.
struct DeliveryProgress {
    std::atomic<uint64_t> bytesRead{0};
    std::atomic<uint64_t> unitsDelivered{0};
};

// What one delivery uses; nothing here is owned.
struct DeliveryTarget {
    IMemAllocator& allocator; // committed, with buffers for ExpectedLargestUnit()
    IMemInputPin& input;
    IPin& peer;           // the same pin as `input`, for EndOfStream
    InterleaveGate& gate; // started for `lane`
    int lane;
};

// Delivers `stream` from its next unit to its end, each unit when the gate
// gives the lane its turn, checking `stopRequested` before each unit. A unit
// larger than the allocator's buffers makes it decommit, enlarge and recommit
// them first: no sample is out at that moment, since the receiver has
// returned every one it was given. The lane has ended on return.
// Runs on the streaming thread; `progress` may be read from any thread.
DeliveryOutcome DeliverStream(ElementaryStream& stream, const DeliveryTarget& target,
                              const std::atomic<bool>& stopRequested, DeliveryProgress& progress);

} // namespace orvelle
