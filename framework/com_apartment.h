// Joins the calling thread to COM for a scope.
#pragma once

#include "platform/com.h"

namespace orvelle {

// CoInitialize on entry; on exit CoFreeUnusedLibraries, then CoUninitialize
// only when the CoInitialize succeeded (S_FALSE, "already joined", counts:
// it too must be balanced). Release every COM object of the scope first.
class ComApartment {
public:
    ComApartment() : joined(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComApartment()
    {
        CoFreeUnusedLibraries();
        if (joined) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool joined;
};

} // namespace orvelle
