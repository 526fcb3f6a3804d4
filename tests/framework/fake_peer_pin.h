// The other side of a connection: a pin of another filter with a type list of
// its own and answers chosen by the test.
#pragma once

#include "tests/framework/com_fakes.h"

#include <functional>
#include <vector>

namespace orvelle::test {

// A media type for tests: a major type, subtype and format type, with an
// optional format block.
AM_MEDIA_TYPE MakeType(const GUID& major, const GUID& sub, const GUID& format = GUID_NULL,
                       const std::vector<BYTE>& block = {});

// A subtype numbered `n`, for lists whose entries must be told apart.
GUID NumberedSubtype(DWORD n);

// MakeType as a record that frees its block when it goes.
struct TestType : MediaTypeRecord {
    TestType(const GUID& major, const GUID& sub, const GUID& format = GUID_NULL, const std::vector<BYTE>& block = {})
    {
        static_cast<AM_MEDIA_TYPE&>(*this) = MakeType(major, sub, format, block);
    }
};

// IEnumMediaTypes over a list of types; each Next hands out a CoTaskMemAlloc
// copy that the caller frees.
class FakeTypeList final : public FakeObject<IEnumMediaTypes> {
public:
    ~FakeTypeList();

    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

    // Takes over the type's format block.
    void Add(const AM_MEDIA_TYPE& type) { types.push_back(type); }

    HRESULT resetResult = S_OK;
    int resets = 0;

private:
    std::vector<AM_MEDIA_TYPE> types;
    std::size_t position = 0;
};

class FakePeerPin final : public FakeObject<IPin, IMemInputPin> {
public:
    explicit FakePeerPin(PIN_DIRECTION direction = PINDIR_OUTPUT) : direction(direction) {}

    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    // Records the subtype offered and answers with `answer` (S_OK by default).
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* directionOut) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return canBlock; }

    PIN_DIRECTION direction;
    HRESULT directionResult = S_OK;
    FakeTypeList typeList;
    HRESULT enumResult = S_OK;
    std::function<HRESULT(const AM_MEDIA_TYPE&)> answer;
    HRESULT canBlock = S_OK;

    // What the pin was asked, in order.
    std::vector<GUID> offeredSubtypes;
    int disconnects = 0;
    // The pin that connected to this one; no reference is held.
    IPin* connector = nullptr;
};

} // namespace orvelle::test
