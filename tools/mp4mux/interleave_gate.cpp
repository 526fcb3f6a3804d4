#include "tools/mp4mux/interleave_gate.h"

namespace orvelle {

InterleaveGate::InterleaveGate(int laneCount) : lanes(static_cast<std::size_t>(laneCount)) {}

void InterleaveGate::Change(int lane, void (*change)(Lane&))
{
    {
        std::lock_guard<std::mutex> guard(lock);
        change(lanes[static_cast<std::size_t>(lane)]);
    }
    changed.notify_all();
}

void InterleaveGate::Start(int lane)
{
    Change(lane, [](Lane& own) {
        own = {};
        own.running = true;
    });
}

bool InterleaveGate::MayDeliver(int index, REFERENCE_TIME lead) const
{
    const Lane& first = lanes.front();
    if (!first.deliveredAny && first.running) {
        // The first lane's first unit decides the track order: it waits for
        // nothing, and everything else waits for it.
        return index == 0;
    }
    const Lane& own = lanes[static_cast<std::size_t>(index)];
    for (std::size_t other = 0; other < lanes.size(); ++other) {
        const Lane& lane = lanes[other];
        if (other == static_cast<std::size_t>(index) || !lane.running || lane.starving) {
            continue;
        }
        // A lane that has not held a unit yet is about to: where, it cannot
        // say, so everything waits the moment it takes.
        if (!lane.hasStart || lane.start + lead < own.start) {
            return false;
        }
    }
    return true;
}

bool InterleaveGate::RanAhead(int index) const
{
    const Lane& own = lanes[static_cast<std::size_t>(index)];
    for (std::size_t other = 0; other < lanes.size(); ++other) {
        const Lane& lane = lanes[other];
        if (other != static_cast<std::size_t>(index) && lane.running && !lane.starving && lane.hasStart &&
            lane.start + Lead < own.start) {
            return true;
        }
    }
    return false;
}

bool InterleaveGate::OtherMayGoOn(int lane) const
{
    for (std::size_t other = 0; other < lanes.size(); ++other) {
        if (other != static_cast<std::size_t>(lane) && lanes[other].waiting &&
            MayDeliver(static_cast<int>(other), lanes[other].resumeLead)) {
            return true;
        }
    }
    return false;
}

bool InterleaveGate::AwaitTurn(int lane, REFERENCE_TIME start, const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> guard(lock);
    Lane& own = lanes[static_cast<std::size_t>(lane)];
    own.hasStart = true;
    own.start = start;
    // A lane waiting for this one to catch up may go now; woken with the
    // lock given up where this lane goes on, so that it does not wake only
    // to wait for the lock.
    const bool othersMayGoOn = OtherMayGoOn(lane);
    if (MayDeliver(lane, Lead)) {
        guard.unlock();
        if (othersMayGoOn) {
            changed.notify_all();
        }
        return !stop.load();
    }
    if (othersMayGoOn) {
        changed.notify_all();
    }
    own.waiting = true;
    own.resumeLead = RanAhead(lane) ? ResumeLead : Lead;
    changed.wait(guard, [&] { return stop.load() || MayDeliver(lane, own.resumeLead); });
    own.waiting = false;
    return !stop.load();
}

void InterleaveGate::Delivered(int lane)
{
    std::lock_guard<std::mutex> guard(lock);
    Lane& own = lanes[static_cast<std::size_t>(lane)];
    // Only the first unit of the first lane holds the others up.
    if (!own.deliveredAny) {
        own.deliveredAny = true;
        changed.notify_all();
    }
}

void InterleaveGate::Starving(int lane, bool starving)
{
    Change(
        lane, starving ? [](Lane& own) { own.starving = true; } : [](Lane& own) { own.starving = false; });
}

void InterleaveGate::Ended(int lane)
{
    Change(lane, [](Lane& own) { own.running = false; });
}

void InterleaveGate::Wake()
{
    {
        // Taken so that a lane between its test and its wait cannot miss this.
        std::lock_guard<std::mutex> guard(lock);
    }
    changed.notify_all();
}

} // namespace orvelle
