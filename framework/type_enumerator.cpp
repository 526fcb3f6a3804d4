/*
 * Walks a pin's preferred media types by index, handing each out as a task-memory record. The
 * enumerator keeps a position and the type list version that position was counted in. Next and
 * Skip refuse to advance once the pin reports another version, until Reset adopts the new one and
 * starts over.
 */
#include "framework/type_enumerator.h"

#include "framework/com_object.h"
#include "framework/enumerator_clone.h"
#include "framework/media_type_record.h"
#include "framework/pin_core.h"

#include <algorithm>
#include <limits>
#include <new>

namespace orvelle {

// A clone takes the source's version, not the pin's current one, so its position is never paired
// with a list it was not counted in.
TypeEnumerator::TypeEnumerator(PinCore& pin, const TypeEnumerator* source)
    : pin(pin), pinReference(pin.PinInterface()), position(source != nullptr ? source->position : 0),
      version(source != nullptr ? source->version : pin.TypeListVersion())
{}

TypeEnumerator::~TypeEnumerator() = default;

bool TypeEnumerator::InSync() const
{
    return pin.TypeListVersion() == version;
}

HRESULT TypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched)
{
    if (types == nullptr) {
        return E_POINTER;
    }
    if (!InSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    if (fetched != nullptr) {
        *fetched = 0;
    } else if (count > 1) {
        // With several records asked for, S_FALSE alone could not tell how many were stored.
        return E_INVALIDARG;
    }
    if (count == 0) {
        return S_OK;
    }
    ULONG stored = 0;
    while (stored < count) {
        MediaTypeRecord scratch;
        const HRESULT proposed = pin.PreferredTypeAt(position, &scratch);
        ++position;
        if (proposed != S_OK) {
            break;
        }
        auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        types[stored] = record;
        if (record == nullptr) {
            break;
        }
        // The format block and the pUnk reference move to the caller's record.
        *record = scratch;
        // Cleared so that scratch no longer refers to what the caller now owns when it goes out of
        // scope.
        scratch.pUnk = nullptr;
        scratch.cbFormat = 0;
        scratch.pbFormat = nullptr;
        ++stored;
    }
    if (fetched != nullptr) {
        *fetched = stored;
    }
    return stored == count ? S_OK : S_FALSE;
}

HRESULT TypeEnumerator::Skip(ULONG count)
{
    if (count == 0) {
        return S_OK;
    }
    if (!InSync()) {
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    // Saturates rather than wrapping on an absurd count.
    const LONGLONG advanced = static_cast<LONGLONG>(position) + count;
    position = static_cast<LONG>(std::min<LONGLONG>(advanced, std::numeric_limits<LONG>::max()));
    MediaTypeRecord scratch;
    // Tests the last type skipped, not the next: from 0 over two types, Skip(2) checks index 1 and
    // gives S_OK, Skip(3) checks index 2 and gives S_FALSE.
    return pin.PreferredTypeAt(position - 1, &scratch) == S_OK ? S_OK : S_FALSE;
}

HRESULT TypeEnumerator::Reset()
{
    position = 0;
    version = pin.TypeListVersion();
    return S_OK;
}

HRESULT TypeEnumerator::Clone(IEnumMediaTypes** clone)
{
    return CloneEnumerator(clone, InSync(), [this] { return new (std::nothrow) TypeEnumerator(pin, this); });
}

} // namespace orvelle
