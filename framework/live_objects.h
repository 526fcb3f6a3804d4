// The module-wide count of live COM objects, which decides whether the module
// may be unloaded.
#pragma once

#include "platform/win_types.h"

namespace orvelle {

// Every live ComObject and class factory of the module.
LONG LiveObjectCount();

// Counts its owner in LiveObjectCount from construction to destruction. Any
// thread may create and destroy tallies; the count changes atomically.
class LiveObjectTally {
public:
    LiveObjectTally();
    ~LiveObjectTally();
    LiveObjectTally(const LiveObjectTally&) = delete;
    LiveObjectTally& operator=(const LiveObjectTally&) = delete;
};

} // namespace orvelle
