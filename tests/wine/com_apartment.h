// Joins the calling thread to a single-threaded COM apartment for the life of
// the object, as a recording application's main thread does.
#pragma once

#include "platform/com.h"

namespace orvelle::wine {

class ComApartment {
public:
    ComApartment() : result(CoInitialize(nullptr)) {}
    ~ComApartment()
    {
        // Only a successful CoInitialize is balanced: a failed one took nothing.
        if (SUCCEEDED(result)) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT Result() const { return result; }

private:
    HRESULT result;
};

} // namespace orvelle::wine
