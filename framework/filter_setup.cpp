/*
 * Writes a filter's setup record to the filter mapper, or removes it, through either of the two
 * mapper interfaces. Both paths unregister first and, when registering, then write the whole entry
 * again. The older mapper takes a call for each pin and each media type, the newer one a single
 * structure.
 */
#include "framework/filter_setup.h"

namespace orvelle {
namespace {

// Removing an entry that was never there is no failure.
HRESULT IgnoreNotFound(HRESULT result)
{
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : result;
}

HRESULT RegisterPins(const FilterSetupRecord& setup, IFilterMapper& mapper)
{
    HRESULT result = S_OK;
    for (UINT pinIndex = 0; pinIndex < setup.pinCount && SUCCEEDED(result); ++pinIndex) {
        const REGFILTERPINS& pin = setup.pins[pinIndex];
        result = mapper.RegisterPin(*setup.classId, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                    *pin.clsConnectsToFilter, pin.strConnectsToPin);
        // Both loops test the result, so a failed type also ends the pin loop: if pin 0 fails on
        // its first type, pin 1 is not registered.
        for (UINT typeIndex = 0; typeIndex < pin.nMediaTypes && SUCCEEDED(result); ++typeIndex) {
            const REGPINTYPES& type = pin.lpMediaType[typeIndex];
            result = mapper.RegisterPinType(*setup.classId, pin.strName, *type.clsMajorType, *type.clsMinorType);
        }
    }
    return result;
}

} // namespace

HRESULT UpdateMapperEntry(const FilterSetupRecord* setup, IFilterMapper* mapper, BOOL registering)
{
    if (setup == nullptr) {
        return S_FALSE;
    }
    if (mapper == nullptr) {
        return E_POINTER;
    }
    // This result counts only for a plain removal; when registering it is overwritten, so a first
    // registration does not fail for want of an old entry.
    HRESULT result = mapper->UnregisterFilter(*setup->classId);
    if (registering) {
        result = mapper->RegisterFilter(*setup->classId, setup->name, setup->merit);
        if (SUCCEEDED(result)) {
            result = RegisterPins(*setup, *mapper);
        }
    }
    return IgnoreNotFound(result);
}

HRESULT UpdateMapperEntry2(const FilterSetupRecord* setup, IFilterMapper2* mapper, BOOL registering)
{
    if (setup == nullptr) {
        return S_FALSE;
    }
    if (mapper == nullptr) {
        return E_POINTER;
    }
    HRESULT result = mapper->UnregisterFilter(nullptr, nullptr, *setup->classId);
    if (registering) {
        REGFILTER2 registration{};
        // Version 1 selects the REGFILTERPINS form of the pin list, which is what the record
        // holds.
        registration.dwVersion = 1;
        registration.dwMerit = setup->merit;
        registration.cPins = setup->pinCount;
        registration.rgPins = setup->pins;
        result = mapper->RegisterFilter(*setup->classId, setup->name, nullptr, nullptr, nullptr, &registration);
    }
    return IgnoreNotFound(result);
}

} // namespace orvelle
