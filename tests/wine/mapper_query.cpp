/*
 * Asks the filter mapper for matching filters and walks them one moniker at a time, reading each
 * class id from the moniker's property bag into the caller's vector.
 */
#include "tests/wine/mapper_query.h"

#include "platform/hresult_checks.h"

namespace orvelle::wine {
namespace {

// The class id stored with a registered filter's moniker.
HRESULT ReadClassId(IMoniker* moniker, CLSID* classId)
{
    ComPtr<IPropertyBag> properties;
    RETURN_IF_FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.PutVoid()));
    VARIANT value;
    VariantInit(&value);
    HRESULT result = properties->Read(L"CLSID", &value, nullptr);
    if (SUCCEEDED(result)) {
        // The id is stored as text, so the value must be a string before bstrVal is read from the
        // union.
        result = value.vt == VT_BSTR ? CLSIDFromString(value.bstrVal, classId) : E_UNEXPECTED;
    }
    // Reached after a failed read or parse too, so the string is freed on each path.
    VariantClear(&value);
    return result;
}

} // namespace

HRESULT FindFiltersForInput(IFilterMapper2* mapper, REFGUID majorType, REFGUID subtype, DWORD meritFloor,
                            std::vector<CLSID>* found)
{
    const GUID inputType[2] = {majorType, subtype};
    ComPtr<IEnumMoniker> filters;
    // Exact matching keeps out filters registered with wildcard types; the output side is left
    // unconstrained.
    RETURN_IF_FAILED(mapper->EnumMatchingFilters(filters.Put(), 0, TRUE, meritFloor, TRUE, 1, inputType, nullptr,
                                                 nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr));
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        const HRESULT result = filters->Next(1, moniker.Put(), &fetched);
        // S_FALSE is the normal end of the list and becomes S_OK; after a failure, ids already
        // appended stay in `found`.
        if (result != S_OK || fetched != 1) {
            return FAILED(result) ? result : S_OK;
        }
        CLSID classId = GUID_NULL;
        RETURN_IF_FAILED(ReadClassId(moniker.Get(), &classId));
        found->push_back(classId);
    }
}

} // namespace orvelle::wine
