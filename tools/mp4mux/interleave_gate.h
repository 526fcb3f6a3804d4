// Keeps the streams of mp4mux's source in step by time, so that the muxer
// receives them interleaved: no stream delivers a unit that starts more than
// half a second after the last unit another stream held (nor any unit before
// that stream has held its first). A stream whose input has no data yet (a
// live input waiting), or that has ended, holds nothing up. The first stream (the video when there is one) delivers its
// first unit before any other stream delivers at all, so that its track is
// the first.
#pragma once

#include "platform/dshow_types.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvelle {

// Each lane is one stream, used by that stream's streaming thread; Start and
// Wake come from the application thread. The gate's lock is taken only
// inside these calls, and nothing is called under it.
class InterleaveGate {
public:
    // How far one stream may run ahead of another.
    static constexpr REFERENCE_TIME Lead = 5'000'000; // 100 ns units
    // A stream held up for its lead goes on once the others are within this
    // of it, that is once they have caught up with it: when both could go
    // faster than they are read, each wait then lets through the lead's
    // worth of units rather than a unit at a time.
    static constexpr REFERENCE_TIME ResumeLead = 0;

    explicit InterleaveGate(int lanes);
    InterleaveGate(const InterleaveGate&) = delete;
    InterleaveGate& operator=(const InterleaveGate&) = delete;

    // The lane's stream is about to run: nothing held or delivered yet. Every
    // lane of a run is started before any delivers, since a lane not started
    // holds nothing up.
    void Start(int lane);

    // Holds a unit starting at `start` and waits until the lane may deliver
    // it; false, at once, once `stop` is set (Wake makes the lane look).
    bool AwaitTurn(int lane, REFERENCE_TIME start, const std::atomic<bool>& stop);
    // The unit held has been delivered; the lane reads its next one, which
    // starts no earlier.
    void Delivered(int lane);
    // The lane's input waits for data, or has it again.
    void Starving(int lane, bool starving);
    // The lane's stream has ended, however.
    void Ended(int lane);

    // Makes every waiting lane look at its stop flag again.
    void Wake();

private:
    struct Lane {
        bool running = false;     // started and not ended
        bool starving = false;    // its input waits for data
        bool hasStart = false;    // has held a unit: `start` is known
        REFERENCE_TIME start = 0; // of the unit held last; the next starts no earlier
        bool deliveredAny = false;
        bool waiting = false; // in AwaitTurn, not allowed to deliver yet
        // While waiting: how close the others must come before it goes on,
        // ResumeLead when it ran ahead of one, Lead when it waits only for
        // a lane's first unit.
        REFERENCE_TIME resumeLead = Lead;
    };

    // Whether the lane may deliver with every other lane within `lead`.
    bool MayDeliver(int lane, REFERENCE_TIME lead) const;
    // Whether the lane is more than the lead ahead of another that has held
    // a unit.
    bool RanAhead(int lane) const;
    // Whether a lane other than `lane` waits and may deliver now: only then
    // is it woken, rather than at every unit of every lane.
    bool OtherMayGoOn(int lane) const;
    void Change(int lane, void (*change)(Lane&));

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Lane> lanes;
};

} // namespace orvelle
