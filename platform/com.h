// IUnknown, IClassFactory, the COM runtime calls, task memory, and the RAII owners for COM references and task
// memory blocks.
#pragma once

#include "platform/guid.h"
#include "platform/hresult.h"

#include <cstddef>
#include <memory>
#include <utility>

#ifndef _WIN32
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);

struct IClassFactory : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
void CoFreeUnusedLibraries();
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD classContext, REFIID riid, LPVOID* object);

// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with its terminator; returns
// the characters written including the terminator, or 0 when they do not fit.
int StringFromGUID2(REFGUID guid, LPOLESTR text, int maxLength);
#endif

namespace orvelle {

// Holds one counted reference on a COM interface.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference on `borrowed`.
    explicit ComPtr(Interface* borrowed) : pointer(borrowed)
    {
        if (pointer != nullptr) {
            pointer->AddRef();
        }
    }
    ComPtr(const ComPtr& other) : ComPtr(other.pointer) {}
    ComPtr(ComPtr&& other) noexcept : pointer(other.Detach()) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(pointer, other.pointer);
        return *this;
    }

    // Takes over a reference that the caller already owns.
    static ComPtr Adopt(Interface* owned)
    {
        ComPtr result;
        result.pointer = owned;
        return result;
    }

    Interface* Get() const { return pointer; }
    Interface* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }

    // Releases the held reference and returns the slot for an out-parameter.
    Interface** Put()
    {
        Reset();
        return &pointer;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    Interface* Detach()
    {
        Interface* detached = pointer;
        pointer = nullptr;
        return detached;
    }
    void Reset()
    {
        if (pointer != nullptr) {
            Interface* released = pointer;
            pointer = nullptr;
            released->Release();
        }
    }

private:
    Interface* pointer = nullptr;
};

struct CoTaskMemDeleter {
    void operator()(void* block) const { CoTaskMemFree(block); }
};

// A block from CoTaskMemAlloc, freed with CoTaskMemFree.
template <typename T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemDeleter>;

} // namespace orvelle
