// The creator's reference on a new ComObject, with access to the object's
// class beside its interfaces.
#pragma once

#include "framework/com_object.h"

namespace orvelle {

// Takes the first reference on an object made with a count of 0 (null is
// allowed and holds nothing); releasing it (Reset or destruction) destroys
// the object unless someone else took a reference meanwhile.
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
