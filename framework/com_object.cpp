#include "framework/com_object.h"

namespace orvelle {
namespace {

// The count after an atomic step, never reported below 1 while the object
// lives; the value may already include other threads' changes.
ULONG AtLeastOne(LONG count)
{
    const auto value = static_cast<ULONG>(count);
    return value > 1 ? value : 1;
}

} // namespace

HRESULT HandOutInterface(IUnknown* pointer, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = pointer;
    pointer->AddRef();
    return S_OK;
}

ComObject::ComObject(IUnknown* outer) : inner(*this), owner(outer != nullptr ? outer : &inner) {}

HRESULT ComObject::InnerQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown)) {
        return HandOutInterface(&inner, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG ComObject::InnerAddRef()
{
    ++referenceCount;
    return AtLeastOne(referenceCount.load());
}

ULONG ComObject::InnerRelease()
{
    if (--referenceCount == 0) {
        // Back to 1, so that an AddRef/Release pair made while the destructor
        // runs does not start a second destruction.
        referenceCount.store(1);
        delete this;
        return 0;
    }
    return AtLeastOne(referenceCount.load());
}

} // namespace orvelle
