#include "filter/output_path.h"

#include "platform/strings.h"

#include <cstring>

namespace orvelle {

namespace {

// A UTF-8 byte never gives more than one UTF-16 unit.
constexpr int MaxWideCharacters = OutputPathMaxBytes;

} // namespace

HRESULT OutputPath::Set(LPCOLESTR name)
{
    if (name == nullptr || name[0] == 0) {
        return E_INVALIDARG;
    }
    Utf8Text converted{};
    // A name cut short or with a lone surrogate would open another file than
    // the one asked for.
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, -1, converted.data(), OutputPathMaxBytes, nullptr,
                            nullptr) == 0) {
        return E_INVALIDARG;
    }
    ScopedLock guard(lock);
    utf8 = converted;
    return S_OK;
}

void OutputPath::Clear()
{
    ScopedLock guard(lock);
    utf8 = Utf8Text{};
}

HRESULT OutputPath::CopyWide(LPOLESTR* name) const
{
    if (name == nullptr) {
        return E_POINTER;
    }
    *name = nullptr;
    CoTaskMemPtr<WCHAR> copy(static_cast<WCHAR*>(CoTaskMemAlloc(MaxWideCharacters * sizeof(WCHAR))));
    if (!copy) {
        return E_OUTOFMEMORY;
    }
    std::memset(copy.get(), 0, MaxWideCharacters * sizeof(WCHAR));
    const Utf8Text text = Utf8();
    MultiByteToWideChar(CP_UTF8, 0, text.data(), -1, copy.get(), MaxWideCharacters);
    *name = copy.release();
    return S_OK;
}

OutputPath::Utf8Text OutputPath::Utf8() const
{
    ScopedLock guard(lock);
    return utf8;
}

} // namespace orvelle
