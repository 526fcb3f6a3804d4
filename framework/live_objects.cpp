#include "framework/live_objects.h"

#include "platform/sync.h"

namespace orvelle {
namespace {

LONG volatile liveObjects = 0;

} // namespace

LONG LiveObjectCount()
{
    return InterlockedCompareExchange(&liveObjects, 0, 0);
}

LiveObjectTally::LiveObjectTally()
{
    InterlockedIncrement(&liveObjects);
}

LiveObjectTally::~LiveObjectTally()
{
    InterlockedDecrement(&liveObjects);
}

} // namespace orvelle
