/*
 * Implements a scripted peer pin and the list of media types it offers. Format blocks come from
 * CoTaskMemAlloc; the list owns those added to it and hands out separate copies. The pin remembers
 * who connected when its answer succeeds, and forgets it on Disconnect.
 */
#include "tests/framework/fake_peer_pin.h"

#include "platform/hresult_checks.h"

#include <cstring>

namespace orvelle::test {

AM_MEDIA_TYPE MakeType(const GUID& major, const GUID& sub, const GUID& format, const std::vector<BYTE>& block)
{
    AM_MEDIA_TYPE type;
    SetDefaults(type);
    type.majortype = major;
    type.subtype = sub;
    type.formattype = format;
    if (!block.empty()) {
        type.cbFormat = static_cast<ULONG>(block.size());
        type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
        std::memcpy(type.pbFormat, block.data(), block.size());
    }
    return type;
}

GUID NumberedSubtype(DWORD n)
{
    return {n, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

FakeTypeList::~FakeTypeList()
{
    for (AM_MEDIA_TYPE& type : types) {
        ReleaseContents(type);
    }
}

HRESULT FakeTypeList::Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched)
{
    ULONG handed = 0;
    // With 3 types and the position at 2, asking for 2 hands out one, sets `fetched` to 1 and
    // answers S_FALSE.
    while (handed < count && position < types.size()) {
        auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        DeepCopy(*copy, types[position++]);
        out[handed++] = copy;
    }
    if (fetched != nullptr) {
        *fetched = handed;
    }
    return handed == count ? S_OK : S_FALSE;
}

HRESULT FakeTypeList::Skip(ULONG count)
{
    // May move past the end, after which Next hands out nothing until Reset. Landing exactly on
    // the end is still S_OK.
    position += count;
    return position <= types.size() ? S_OK : S_FALSE;
}

HRESULT FakeTypeList::Reset()
{
    ++resets;
    position = 0;
    return resetResult;
}

HRESULT FakeTypeList::Clone(IEnumMediaTypes**)
{
    return E_NOTIMPL;
}

HRESULT FakePeerPin::ReceiveConnection(IPin* connecting, const AM_MEDIA_TYPE* type)
{
    // Recorded before the answer, so refused offers are listed too.
    offeredSubtypes.push_back(type->subtype);
    const HRESULT result = answer ? answer(*type) : S_OK;
    if (SUCCEEDED(result)) {
        connector = connecting;
    }
    return result;
}

HRESULT FakePeerPin::Disconnect()
{
    ++disconnects;
    connector = nullptr;
    return S_OK;
}

HRESULT FakePeerPin::ConnectedTo(IPin** pin)
{
    *pin = connector;
    if (connector == nullptr) {
        return VFW_E_NOT_CONNECTED;
    }
    // This reference is the caller's to release; the pin itself holds none.
    connector->AddRef();
    return S_OK;
}

HRESULT FakePeerPin::QueryDirection(PIN_DIRECTION* directionOut)
{
    *directionOut = direction;
    return directionResult;
}

HRESULT FakePeerPin::EnumMediaTypes(IEnumMediaTypes** types)
{
    *types = nullptr;
    RETURN_IF_FAILED(enumResult);
    // Each call hands out the same list with its current position, so a second enumeration goes on
    // where the first stopped unless Reset is called.
    typeList.AddRef();
    *types = &typeList;
    return S_OK;
}

} // namespace orvelle::test
