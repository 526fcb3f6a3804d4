// IEnum*::Clone of the framework's enumerators, whose copies start where the
// source stands.
#pragma once

#include "framework/single_interface_object.h"
#include "platform/hresult.h"

namespace orvelle {

// Refused while the source is out of step with the list it walks: its
// position would mean nothing in the list as it is now. `makeCopy` returns
// the new copy, or null when there is no memory.
template <typename Interface, typename MakeCopy>
HRESULT CloneEnumerator(Interface** clone, bool sourceInSync, MakeCopy makeCopy)
{
    if (clone == nullptr) {
        return E_POINTER;
    }
    *clone = nullptr;
    if (!sourceInSync) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    return HandOutCreated<Interface>(makeCopy(), clone);
}

} // namespace orvelle
