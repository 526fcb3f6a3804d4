/*
 * Keeps one atomic counter that every tally raises and lowers, so reading it needs no lock.
 */
#include "framework/live_objects.h"

#include <atomic>

namespace orvelle {
namespace {

std::atomic<LONG> liveObjects{0};

} // namespace

LONG LiveObjectCount()
{
    return liveObjects.load();
}

LiveObjectTally::LiveObjectTally()
{
    ++liveObjects;
}

LiveObjectTally::~LiveObjectTally()
{
    --liveObjects;
}

} // namespace orvelle
