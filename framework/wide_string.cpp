/*
 * Both copies measure the text with its terminator, allocate exactly that many bytes and copy them
 * as one block; they differ in allocator and in how failure shows, as an HRESULT or a null
 * pointer.
 */
#include "framework/wide_string.h"

#include "platform/com.h"
#include "platform/strings.h"

#include <cstring>

namespace orvelle {
namespace {

// Widened before the one is added, so the sum is not done in int; "abc" gives (3 + 1) * 2 = 8
// bytes.
SIZE_T BytesWithTerminator(LPCWSTR text)
{
    return (static_cast<SIZE_T>(lstrlenW(text)) + 1) * sizeof(WCHAR);
}

} // namespace

HRESULT DuplicateWideString(LPCWSTR text, LPWSTR* copy)
{
    if (copy == nullptr) {
        return E_POINTER;
    }
    *copy = nullptr;
    if (text == nullptr) {
        return E_POINTER;
    }
    const SIZE_T bytes = BytesWithTerminator(text);
    auto* block = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (block == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(block, text, bytes);
    *copy = block;
    return S_OK;
}

HeapBlockPtr<WCHAR> CopyWideString(LPCWSTR text)
{
    if (text == nullptr) {
        return nullptr;
    }
    const SIZE_T bytes = BytesWithTerminator(text);
    HeapBlockPtr<WCHAR> block(static_cast<WCHAR*>(AllocateBlock(bytes)));
    if (block) {
        std::memcpy(block.get(), text, bytes);
    }
    return block;
}

} // namespace orvelle
