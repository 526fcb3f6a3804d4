// The filter mapper of the native runtime. One object answers IFilterMapper2
// and the older IFilterMapper, as the system's does; both CLSID_FilterMapper2
// and CLSID_FilterMapper create it. Registrations go to a process-wide store
// (testing/mappers.h reads it) under its own mutex, so any thread may call.
#pragma once

#include "platform/dshow_mapper.h"
#include "platform/native/native_object.h"

namespace orvelle::native {

// The built-in classes' create function.
HRESULT CreateFilterMapper(REFIID riid, void** object);

// RegisterFilter, UnregisterFilter and EnumMatchingFilters exist in both interfaces with different
// parameter lists, so here they are overloads and the arguments decide which interface's method
// runs. A changed parameter must still match its interface, or the override no longer compiles.
class FilterMapper final : public NativeObject<IFilterMapper2, IFilterMapper> {
public:
    // The class adds no fields of its own, so there is nothing to set up here.
    FilterMapper() = default;

    // IFilterMapper2
    HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD categoryMerit, LPCWSTR description) override;
    HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override;
    HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                             LPCOLESTR instance, const REGFILTER2* registration) override;
    // Types are passed as GUID pairs, major type then subtype: a count of 2 means 4 GUIDs in the
    // array.
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker** filters, DWORD flags, BOOL exactMatch, DWORD merit,
                                                  BOOL inputNeeded, DWORD inputTypeCount, const GUID* inputTypes,
                                                  const REGPINMEDIUM* inputMedium, const CLSID* inputPinCategory,
                                                  BOOL render, BOOL outputNeeded, DWORD outputTypeCount,
                                                  const GUID* outputTypes, const REGPINMEDIUM* outputMedium,
                                                  const CLSID* outputPinCategory) override;

    // IFilterMapper
    HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) override;
    HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID filter, LPCWSTR name, CLSID* instanceId) override;
    HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                                          CLSID connectsToFilter, LPCWSTR connectsToPin) override;
    // A pin has no id of its own here: filter and pin name together identify it, as in
    // UnregisterPin.
    HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType, CLSID subType) override;
    HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override;
    HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID instanceId) override;
    HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) override;
    // Takes one major type and subtype per side by value, where the overload above takes counted
    // arrays and can also match on medium and pin category.
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** filters, DWORD merit, BOOL inputNeeded,
                                                  CLSID inputMajor, CLSID inputSub, BOOL render, BOOL outputNeeded,
                                                  CLSID outputMajor, CLSID outputSub) override;

private:
    // Private, so outside code can neither delete a mapper directly nor place one on the stack.
    ~FilterMapper() override = default;
    // Both interfaces derive from IUnknown, so a plain conversion would be ambiguous and one base
    // has to be picked. COM compares objects by their IUnknown pointer, so that query must give
    // the same one each time.
    IUnknown* InterfaceFor(REFIID riid) override;
};

} // namespace orvelle::native
