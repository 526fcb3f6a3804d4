// The creator's reference on a new ComObject of our own, with access to the
// object's class beside its interfaces.
#pragma once

#include "framework/com_object.h"

namespace orvelle {

// Takes the first reference on an object made with a count of 0; releasing
// it (Reset or destruction) may destroy the object.
template <typename Object>
class OwnedObject {
public:
    OwnedObject() = default;
    explicit OwnedObject(Object* created)
        : object(created), inner(created != nullptr ? created->InnerUnknown() : nullptr)
    {}

    Object* operator->() const { return object; }
    Object& operator*() const { return *object; }
    Object* Get() const { return object; }
    explicit operator bool() const { return object != nullptr; }

    void Reset()
    {
        object = nullptr;
        inner.Reset();
    }

private:
    Object* object = nullptr;
    ComPtr<IUnknown> inner;
};

} // namespace orvelle
