/*
 * Implements both filter mapper interfaces in one object over a shared store. Each method first
 * reports itself to LogMapperCall, which may turn the call into a failure, then checks its
 * arguments and passes a normalised record or key to the store functions. IFilterMapper2 hands
 * over a filter with its pins in one record, whereas IFilterMapper adds filter, pins and pin types
 * in separate calls. Category, instance, moniker and enumeration requests are answered with
 * E_NOTIMPL.
 */
#include "platform/native/filter_mapper.h"

#include "platform/hresult_checks.h"
#include "platform/native/mapper_store.h"
#include "platform/native/no_throw.h"

namespace orvelle::native {
namespace {

using test::MapperInterface;

// A string cannot be built from a null pointer, so absent text becomes empty text. After this the
// store cannot tell the two apart.
std::u16string TextOrEmpty(LPCWSTR text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// Gives an optional identifier a fixed value, so that a null category at registration and a null
// category at removal lead to the same key.
GUID GuidOrNull(const GUID* guid)
{
    return guid != nullptr ? *guid : GUID_NULL;
}

HRESULT ReadTypes(UINT count, const REGPINTYPES* types, std::vector<test::RegisteredPinType>* out)
{
    // A null array is fine as long as the count is 0; with a count it would be dereferenced below.
    if (count != 0 && types == nullptr) {
        return E_POINTER;
    }
    for (UINT i = 0; i < count; ++i) {
        out->push_back({GuidOrNull(types[i].clsMajorType), GuidOrNull(types[i].clsMinorType)});
    }
    return S_OK;
}

// Folds the four BOOLs of the older calls into the bits that REGFILTERPINS2 uses, so that stored
// pins have one form. Comparing with FALSE accepts every non-zero value as true: rendered = 5 and
// many = 1 give 0x2 | 0x4 = 0x6.
DWORD PinFlags(BOOL rendered, BOOL output, BOOL zero, BOOL many)
{
    return (rendered != FALSE ? REG_PINFLAG_B_RENDERER : 0) | (output != FALSE ? REG_PINFLAG_B_OUTPUT : 0) |
           (zero != FALSE ? REG_PINFLAG_B_ZERO : 0) | (many != FALSE ? REG_PINFLAG_B_MANY : 0);
}

// Converts the pin array to stored pins, choosing the record layout by version. On failure `out`
// may already hold the pins before the bad one, so the caller must drop it.
HRESULT ReadPins(const REGFILTER2& registration, std::vector<test::RegisteredPin>* out)
{
    if (registration.dwVersion == 1) {
        if (registration.cPins != 0 && registration.rgPins == nullptr) {
            return E_POINTER;
        }
        for (ULONG i = 0; i < registration.cPins; ++i) {
            const REGFILTERPINS& given = registration.rgPins[i];
            // Copies text and identifiers out of the caller's record, so the stored pin does not
            // depend on the caller's memory. The 0 is the instance count, which version 1 records
            // lack.
            test::RegisteredPin pin{TextOrEmpty(given.strName),
                                    PinFlags(given.bRendered, given.bOutput, given.bZero, given.bMany),
                                    0,
                                    GuidOrNull(given.clsConnectsToFilter),
                                    TextOrEmpty(given.strConnectsToPin),
                                    {}};
            // Leaves before push_back, so a pin with an unreadable type list is not added.
            RETURN_IF_FAILED(ReadTypes(given.nMediaTypes, given.lpMediaType, &pin.types));
            out->push_back(std::move(pin));
        }
        return S_OK;
    }
    // Both versions are read through the same REGFILTERPINS2 layout.
    if (registration.dwVersion == 2 || registration.dwVersion == 3) {
        if (registration.cPins2 != 0 && registration.rgPins2 == nullptr) {
            return E_POINTER;
        }
        for (ULONG i = 0; i < registration.cPins2; ++i) {
            const REGFILTERPINS2& given = registration.rgPins2[i];
            // The flags are already bits here and are taken as given, without going through
            // PinFlags.
            test::RegisteredPin pin{u"", given.dwFlags, given.cInstances, GUID_NULL, u"", {}};
            RETURN_IF_FAILED(ReadTypes(given.nMediaTypes, given.lpMediaType, &pin.types));
            out->push_back(std::move(pin));
        }
        return S_OK;
    }
    // Other versions, such as 0 from a zeroed record, are refused because the layout of the pin
    // array would be unknown.
    return E_INVALIDARG;
}

} // namespace

HRESULT CreateFilterMapper(REFIID riid, void** object)
{
    return CreateNativeObject<FilterMapper>(riid, object);
}

// Picks the base subobject for an interface. The casts matter: the two interfaces are separate
// bases with their own vtables, so the addresses differ. IUnknown goes to the IFilterMapper2 base
// each time, because COM compares IUnknown pointers to decide whether two interfaces belong to one
// object.
IUnknown* FilterMapper::InterfaceFor(REFIID riid)
{
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IFilterMapper2)) {
        return static_cast<IFilterMapper2*>(this);
    }
    if (IsEqualGUID(riid, IID_IFilterMapper)) {
        return static_cast<IFilterMapper*>(this);
    }
    return nullptr;
}

HRESULT STDMETHODCALLTYPE FilterMapper::CreateCategory(REFCLSID category, DWORD, LPCWSTR)
{
    return WithHResult([&]() -> HRESULT {
        // A true answer means this call is to fail. Asking before the arguments are looked at
        // means that a call with bad arguments is reported as well.
        if (LogMapperCall(MapperInterface::FilterMapper2, "CreateCategory", category, nullptr)) {
            return E_FAIL;
        }
        return E_NOTIMPL;
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper2, "UnregisterFilter", filter, nullptr)) {
            return E_FAIL;
        }
        // Normalises category and instance just as RegisterFilter does, so passing the same
        // values, null included, gives the key that was stored.
        return RemoveFilter(filter, GuidOrNull(category), TextOrEmpty(instance));
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                                       const CLSID* category, LPCOLESTR instance,
                                                       const REGFILTER2* registration)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper2, "RegisterFilter", filter, nullptr)) {
            return E_FAIL;
        }
        // Checked before the moniker, so a call with no registration and a moniker pointer gets
        // E_POINTER and leaves the moniker untouched.
        if (registration == nullptr) {
            return E_POINTER;
        }
        // There are no monikers natively; a caller that wants one is told so.
        if (moniker != nullptr) {
            *moniker = nullptr;
            return E_NOTIMPL;
        }
        test::RegisteredFilter entry{filter,
                                     TextOrEmpty(name),
                                     registration->dwMerit,
                                     MapperInterface::FilterMapper2,
                                     GuidOrNull(category),
                                     TextOrEmpty(instance),
                                     {}};
        // The pins are read into the local entry before StoreFilter runs, so a bad pin list fails
        // the call and leaves the store as it was.
        RETURN_IF_FAILED(ReadPins(*registration, &entry.pins));
        StoreFilter(std::move(entry));
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::EnumMatchingFilters(IEnumMoniker** filters, DWORD, BOOL, DWORD, BOOL, DWORD,
                                                            const GUID*, const REGPINMEDIUM*, const CLSID*, BOOL, BOOL,
                                                            DWORD, const GUID*, const REGPINMEDIUM*, const CLSID*)
{
    return WithHResult([&]() -> HRESULT {
        // An enumeration concerns no single filter, so GUID_NULL stands in for the class.
        if (LogMapperCall(MapperInterface::FilterMapper2, "EnumMatchingFilters", GUID_NULL, nullptr)) {
            return E_FAIL;
        }
        // Clears the output even though the call fails, so a caller that releases it afterwards
        // finds null and not an uninitialised pointer.
        if (filters != nullptr) {
            *filters = nullptr;
        }
        return E_NOTIMPL;
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper, "RegisterFilter", filter, nullptr)) {
            return E_FAIL;
        }
        // This interface has no category, instance or pin list, so the entry starts with
        // GUID_NULL, empty text and no pins. The pins arrive later through RegisterPin and their
        // types through RegisterPinType.
        StoreFilter({filter, TextOrEmpty(name), merit, MapperInterface::FilterMapper, GUID_NULL, u"", {}});
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::RegisterFilterInstance(CLSID filter, LPCWSTR, CLSID* instanceId)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper, "RegisterFilterInstance", filter, nullptr)) {
            return E_FAIL;
        }
        // The output gets a defined value before the refusal, and a caller may pass null if it
        // does not want the identifier.
        if (instanceId != nullptr) {
            *instanceId = GUID_NULL;
        }
        return E_NOTIMPL;
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                                    BOOL many, CLSID connectsToFilter, LPCWSTR connectsToPin)
{
    return WithHResult([&]() -> HRESULT {
        // The pin name goes along as it came, possibly null, because the null check follows this
        // call.
        if (LogMapperCall(MapperInterface::FilterMapper, "RegisterPin", filter, name)) {
            return E_FAIL;
        }
        // The name identifies the pin in RegisterPinType and UnregisterPin, so it is required,
        // whereas connectsToPin may be null and is then stored as empty text.
        if (name == nullptr) {
            return E_POINTER;
        }
        // The result of StorePin is passed on unchanged. The pin starts with instance count 0 and
        // an empty type list.
        return StorePin(
            filter,
            {name, PinFlags(rendered, output, zero, many), 0, connectsToFilter, TextOrEmpty(connectsToPin), {}});
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType, CLSID subType)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper, "RegisterPinType", filter, pinName)) {
            return E_FAIL;
        }
        if (pinName == nullptr) {
            return E_POINTER;
        }
        // Filter and pin name together tell the store which pin the type belongs to, so they must
        // repeat the values given to RegisterPin.
        return StorePinType(filter, pinName, {majorType, subType});
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::UnregisterFilter(CLSID filter)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper, "UnregisterFilter", filter, nullptr)) {
            return E_FAIL;
        }
        // GUID_NULL and empty text are the values the three-argument RegisterFilter stores, so the
        // key matches entries made through this interface.
        return RemoveFilter(filter, GUID_NULL, u"");
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::UnregisterFilterInstance(CLSID instanceId)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper, "UnregisterFilterInstance", instanceId, nullptr)) {
            return E_FAIL;
        }
        // RegisterFilterInstance hands out no instance identifiers, so there is nothing to remove
        // here.
        return E_NOTIMPL;
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::UnregisterPin(CLSID filter, LPCWSTR name)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper, "UnregisterPin", filter, name)) {
            return E_FAIL;
        }
        if (name == nullptr) {
            return E_POINTER;
        }
        // Takes the key as given, and the caller sees whatever RemovePin answers.
        return RemovePin(filter, name);
    });
}

HRESULT STDMETHODCALLTYPE FilterMapper::EnumMatchingFilters(IEnumRegFilters** filters, DWORD, BOOL, CLSID, CLSID, BOOL,
                                                            BOOL, CLSID, CLSID)
{
    return WithHResult([&]() -> HRESULT {
        if (LogMapperCall(MapperInterface::FilterMapper, "EnumMatchingFilters", GUID_NULL, nullptr)) {
            return E_FAIL;
        }
        // As in the IFilterMapper2 version, the output is cleared when there is one, although the
        // call itself is refused.
        if (filters != nullptr) {
            *filters = nullptr;
        }
        return E_NOTIMPL;
    });
}

} // namespace orvelle::native
