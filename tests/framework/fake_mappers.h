// Filter mappers that write down every call as a line of text and can fail
// a chosen one.
#pragma once

#include "tests/framework/com_fakes.h"

#include <string>
#include <vector>

namespace orvelle::test {

// The calls of both fakes, and which one (counted from 0) is to fail.
struct MapperLog {
    // Adds `call` and answers the planned result for it.
    HRESULT Record(std::string call);

    std::vector<std::string> calls;
    std::size_t failingCall = static_cast<std::size_t>(-1);
    HRESULT failure = E_FAIL;
};

class FakeMapper final : public FakeObject<IFilterMapper> {
public:
    HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) override;
    HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                                          CLSID connectsToFilter, LPCWSTR connectsToPin) override;
    HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType, CLSID subType) override;
    HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override;
    HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL, CLSID,
                                                  CLSID) override
    {
        return E_NOTIMPL;
    }

    MapperLog log;
};

class FakeMapper2 final : public FakeObject<IFilterMapper2> {
public:
    HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override;
    HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                             LPCOLESTR instance, const REGFILTER2* registration) override;
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                                  const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                                  const REGPINMEDIUM*, const CLSID*) override
    {
        return E_NOTIMPL;
    }

    MapperLog log;
    // The pins of the last RegisterFilter.
    const REGFILTERPINS* registeredPins = nullptr;
};

} // namespace orvelle::test
