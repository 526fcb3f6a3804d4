/*
 * Holds the output's name and mode under one lock and tracks unsaved changes by number, not by
 * flag. The setters raise `change`, Current copies it together with the values, and MarkSaved
 * takes that copy back once it is written.
 */
#include "filter/output_settings.h"

namespace orvelle {

HRESULT OutputSettings::SetFileName(LPCOLESTR name)
{
    ScopedLock guard(lock);
    const HRESULT result = fileName.Set(name);
    if (SUCCEEDED(result)) {
        ++change;
    }
    return result;
}

HRESULT OutputSettings::SetMode(DWORD flags)
{
    if (!IsMode(flags)) {
        return E_INVALIDARG;
    }
    ScopedLock guard(lock);
    mode = flags;
    ++change;
    return S_OK;
}

HRESULT OutputSettings::GetMode(DWORD* flags) const
{
    if (flags == nullptr) {
        return E_POINTER;
    }
    ScopedLock guard(lock);
    *flags = mode;
    return S_OK;
}

bool OutputSettings::IsDirty() const
{
    ScopedLock guard(lock);
    return change != savedChange;
}

OutputSettings::Snapshot OutputSettings::Current() const
{
    ScopedLock guard(lock);
    return {fileName.Utf8(), mode, change};
}

void OutputSettings::MarkSaved(const Snapshot& saved)
{
    ScopedLock guard(lock);
    // The snapshot's number, not the present one: with a snapshot at 3 and a SetMode since, 4 != 3
    // stays dirty.
    savedChange = saved.change;
}

HRESULT OutputSettings::Restore(LPCOLESTR name, DWORD flags)
{
    // Checked before the name is touched, so a refused mode leaves both values as they were.
    if (!IsMode(flags)) {
        return E_INVALIDARG;
    }
    ScopedLock guard(lock);
    if (name == nullptr || name[0] == 0) {
        fileName.Clear();
    } else if (const HRESULT result = fileName.Set(name); FAILED(result)) {
        return result;
    }
    mode = flags;
    savedChange = ++change;
    return S_OK;
}

} // namespace orvelle
