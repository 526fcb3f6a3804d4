// The filter mappers, IFilterMapper2 and the older IFilterMapper, with the
// registration records that describe a filter, its pins and their media types.
#pragma once

#include "platform/com.h"

#ifndef _WIN32
struct IEnumMoniker;
struct IEnumRegFilters;
struct IMoniker;

// Both identifiers are pointers, so a record can leave one out. The native mapper stores GUID_NULL
// in place of a null pointer.
struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

// The pin record for registration version 1. Each property is a separate BOOL here, where
// REGFILTERPINS2 packs the same properties as bits of dwFlags.
struct REGFILTERPINS {
    LPWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    // Length of the array at lpMediaType. The native mapper accepts a null array only when this is
    // 0; otherwise the registration fails with E_POINTER.
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

// The pin record for versions 2 and 3. It carries no pin name and no connection target, so the
// native mapper stores those as empty text and GUID_NULL.
struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

struct REGFILTER2 {
    // Selects the live half of the union below: 1 means cPins and rgPins, 2 or 3 mean cPins2 and
    // rgPins2. The two record types differ in layout, so a wrong version would make a reader walk
    // the array with the wrong stride.
    DWORD dwVersion;
    DWORD dwMerit;
    // Nameless members as in the SDK, so that code reads `cPins` in both builds.
    __extension__ union {
        __extension__ struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        __extension__ struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

// Single bits, so they combine with OR: a rendered output pin has 0x2 | 0x8 = 0xA.
#define REG_PINFLAG_B_ZERO 0x1
#define REG_PINFLAG_B_RENDERER 0x2
#define REG_PINFLAG_B_MANY 0x4
#define REG_PINFLAG_B_OUTPUT 0x8

// The filter graph tries filters of higher merit first when it connects pins by itself. Values at
// or below MERIT_DO_NOT_USE keep a filter out of that search, which is why both compressor values
// lie under 0x200000.
enum {
    MERIT_PREFERRED = 0x800000,
    MERIT_NORMAL = 0x600000,
    MERIT_UNLIKELY = 0x400000,
    MERIT_DO_NOT_USE = 0x200000,
    MERIT_SW_COMPRESSOR = 0x100000,
    MERIT_HW_COMPRESSOR = 0x100050
};

// The order of the methods fixes their vtable slots, so it must stay as the SDK has it. This
// interface builds a registration in steps, filter, then pin, then pin type, tied together by the
// filter's CLSID and the pin's name.
struct IFilterMapper : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID filter, LPCWSTR name, CLSID* instanceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                                  BOOL many, CLSID connectsToFilter, LPCWSTR connectsToPin) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pinName, CLSID majorType,
                                                      CLSID subType) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID instanceId) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** filters, DWORD merit, BOOL inputNeeded,
                                                          CLSID inputMajor, CLSID inputSub, BOOL render,
                                                          BOOL outputNeeded, CLSID outputMajor, CLSID outputSub) = 0;

protected:
    // Protected and not virtual: a delete through an interface pointer does not compile, so
    // callers go through Release, and no destructor takes a vtable slot.
    ~IFilterMapper() = default;
};

// Derives from IUnknown and not from IFilterMapper, so a class that implements both has two
// separate IUnknown bases. A whole registration, pins included, goes through one RegisterFilter
// call.
struct IFilterMapper2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD categoryMerit, LPCWSTR description) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                                     const CLSID* category, LPCOLESTR instance,
                                                     const REGFILTER2* registration) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker** filters, DWORD flags, BOOL exactMatch,
                                                          DWORD merit, BOOL inputNeeded, DWORD inputTypeCount,
                                                          const GUID* inputTypes, const REGPINMEDIUM* inputMedium,
                                                          const CLSID* inputPinCategory, BOOL render, BOOL outputNeeded,
                                                          DWORD outputTypeCount, const GUID* outputTypes,
                                                          const REGPINMEDIUM* outputMedium,
                                                          const CLSID* outputPinCategory) = 0;

protected:
    ~IFilterMapper2() = default;
};

inline constexpr IID IID_IFilterMapper = {0x56A868A3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterMapper2 = {
    0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
// The two class identifiers differ, but the native class table gives both the same create
// function.
inline constexpr CLSID CLSID_FilterMapper = {
    0xE436EBB2, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_FilterMapper2 = {
    0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
#endif
