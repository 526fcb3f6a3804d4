#include "tests/wine/mapper_query.h"

namespace orvelle::wine {
namespace {

// The class id stored with a registered filter's moniker.
HRESULT ReadClassId(IMoniker* moniker, CLSID* classId)
{
    ComPtr<IPropertyBag> properties;
    HRESULT result = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.PutVoid());
    if (FAILED(result)) {
        return result;
    }
    VARIANT value;
    VariantInit(&value);
    result = properties->Read(L"CLSID", &value, nullptr);
    if (SUCCEEDED(result)) {
        result = value.vt == VT_BSTR ? CLSIDFromString(value.bstrVal, classId) : E_UNEXPECTED;
    }
    VariantClear(&value);
    return result;
}

} // namespace

HRESULT FindFiltersForInput(IFilterMapper2* mapper, REFGUID majorType, REFGUID subtype, DWORD meritFloor,
                            std::vector<CLSID>* found)
{
    const GUID inputType[2] = {majorType, subtype};
    ComPtr<IEnumMoniker> filters;
    HRESULT result = mapper->EnumMatchingFilters(filters.Put(), 0, TRUE, meritFloor, TRUE, 1, inputType, nullptr,
                                                 nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    if (FAILED(result)) {
        return result;
    }
    for (;;) {
        ComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        result = filters->Next(1, moniker.Put(), &fetched);
        if (result != S_OK || fetched != 1) {
            return FAILED(result) ? result : S_OK;
        }
        CLSID classId = GUID_NULL;
        result = ReadClassId(moniker.Get(), &classId);
        if (FAILED(result)) {
            return result;
        }
        found->push_back(classId);
    }
}

} // namespace orvelle::wine
