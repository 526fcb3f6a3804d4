/*
 * Walks a filter's pins by position and notes in `seen` those it hands out. The constructor takes
 * the pin count and version from the filter, or from the source when cloning, and later calls
 * compare that version with the filter's. After a change Next restarts by itself, while Skip
 * refuses until Next or Reset has caught up.
 */
#include "framework/pin_enumerator.h"

#include "framework/com_object.h"
#include "framework/enumerator_clone.h"
#include "framework/filter_core.h"
#include "framework/pin_core.h"

#include <algorithm>
#include <new>

namespace orvelle {

PinEnumerator::PinEnumerator(FilterCore& filter, const PinEnumerator* source)
    : filter(filter), filterReference(filter.BaseFilter()),
      pinCount(source != nullptr ? source->pinCount : filter.CountPins()),
      version(source != nullptr ? source->version : filter.PinListVersion())
{
    if (source != nullptr) {
        position = source->position;
        // A clone that remembers fewer pins only hands some out again.
        seen.AppendAll(source->seen);
    }
}

PinEnumerator::~PinEnumerator() = default;

bool PinEnumerator::InSync() const
{
    return filter.PinListVersion() == version;
}

HRESULT PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched)
{
    if (pins == nullptr) {
        return E_POINTER;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (count > 1) {
        // Without `fetched`, a caller asking for several pins could not learn how many it got.
        return E_INVALIDARG;
    }
    if (!InSync()) {
        // The pin list changed: start again, skipping the pins already seen.
        version = filter.PinListVersion();
        pinCount = filter.CountPins();
        position = 0;
    }
    const LONG remaining = pinCount - position;
    ULONG budget = std::min(count, remaining > 0 ? static_cast<ULONG>(remaining) : ULONG{0});
    // A request for zero pins also ends here, with S_FALSE.
    if (budget == 0) {
        return S_FALSE;
    }
    ULONG stored = 0;
    while (position < pinCount && budget > 0) {
        PinCore* pin = filter.PinAt(position);
        ++position;
        if (pin == nullptr) {
            // Give back what this call handed out; the caller gets nothing.
            for (ULONG index = 0; index < stored; ++index) {
                pins[index]->Release();
                pins[index] = nullptr;
            }
            return VFW_E_ENUM_OUT_OF_SYNC;
        }
        // A seen pin uses up a position but no budget: after a restart over A, B, C with A seen, a
        // count of 2 still yields B and C.
        if (seen.Contains(pin)) {
            continue;
        }
        pins[stored] = pin->PinInterface();
        pins[stored]->AddRef();
        ++stored;
        // Without memory for the note the pin may simply be handed out again.
        seen.Append(pin);
        --budget;
    }
    if (fetched != nullptr) {
        *fetched = stored;
    }
    return stored == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count)
{
    if (!InSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // While in sync, `position` stays within pinCount, so the difference is not negative. With 3
    // pins and position 1, a count of 2 reaches the end with S_OK; a count of 3 moves nothing.
    if (count > static_cast<ULONG>(pinCount - position)) {
        return S_FALSE;
    }
    position += static_cast<LONG>(count);
    return S_OK;
}

HRESULT PinEnumerator::Reset()
{
    version = filter.PinListVersion();
    pinCount = filter.CountPins();
    position = 0;
    // Unlike the restart in Next, this forgets the seen pins, so all of them are handed out again.
    seen.Clear();
    return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** clone)
{
    return CloneEnumerator(clone, InSync(), [this] { return new (std::nothrow) PinEnumerator(filter, this); });
}

} // namespace orvelle
