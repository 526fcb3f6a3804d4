// The registry calls of the native build, over the in-memory tree of
// registry_tree.h. Only HKEY_CLASSES_ROOT exists; error codes are Win32's.
#include "platform/registry.h"

#include "platform/native/fault_points.h"
#include "platform/native/no_throw.h"
#include "platform/native/registry_tree.h"

#include <cstring>

namespace {

using orvelle::native::RegistryKey;
using orvelle::native::RegistryLock;
using orvelle::native::RegistryValue;
using KeyPointer = std::shared_ptr<RegistryKey>;

// The live key of an open handle, or the error for the handle.
LSTATUS UsableKey(HKEY handle, KeyPointer* key)
{
    *key = orvelle::native::KeyOf(handle);
    if (!*key) {
        return ERROR_INVALID_HANDLE;
    }
    // A key removed while a handle to it was open lives on through that handle. Without this test,
    // a call could go on changing a subtree that is no longer reachable from the root.
    return (*key)->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Runs `operation` on the live key of `handle` under the registry lock, or
// answers the handle's error without running it. The tree's names and lists
// may fail to allocate: that is answered with ERROR_NOT_ENOUGH_MEMORY.
template <typename Operation>
LSTATUS OnUsableKey(HKEY handle, Operation&& operation)
{
    // The lock is taken inside the guarded body so that a failure to lock also becomes an error
    // code. The mutex is not recursive, so an operation must not call back into a registry
    // function.
    return orvelle::native::WithErrorCode([&]() -> LSTATUS {
        std::lock_guard<std::mutex> guard(RegistryLock());
        KeyPointer key;
        const LSTATUS status = UsableKey(handle, &key);
        return status != ERROR_SUCCESS ? status : operation(key);
    });
}

// OnUsableKey for the calls that write: a planned write fault refuses them
// once the handle has been found usable.
template <typename Operation>
LSTATUS OnWritableKey(HKEY handle, Operation&& operation)
{
    // The fault is asked about after UsableKey has passed, so a bad or deleted handle keeps its
    // own error and does not reach the fault site.
    return OnUsableKey(handle, [&operation](const KeyPointer& key) -> LSTATUS {
        return orvelle::test::ShouldFail(orvelle::test::FaultSite::RegistryWrite) ? ERROR_ACCESS_DENIED
                                                                                  : operation(key);
    });
}

std::u16string_view NameOrEmpty(LPCWSTR name)
{
    return name != nullptr ? std::u16string_view(name) : std::u16string_view();
}

// Finds or creates every key along `path` below `from`.
LSTATUS CreatePath(const KeyPointer& from, std::u16string_view path, KeyPointer* created)
{
    std::vector<std::u16string_view> names;
    if (!orvelle::native::SplitPath(path, &names)) {
        return ERROR_BAD_PATHNAME;
    }
    // Keys made before a later step fails stay in the tree: for a\b\c, an allocation failure at c
    // leaves a and b behind. A malformed path is refused above, before anything is created.
    KeyPointer key = from;
    for (std::u16string_view name : names) {
        KeyPointer child = orvelle::native::FindChild(*key, name);
        key = child ? child : orvelle::native::AddChild(key, name);
    }
    *created = key;
    return ERROR_SUCCESS;
}

// The new handle belongs to the caller, who gives it up through RegCloseKey. Lack of memory shows
// in two ways: a null handle is answered here, while a throw from the handle table passes up to
// WithErrorCode and leaves the result unwritten.
LSTATUS HandOut(const KeyPointer& key, PHKEY result)
{
    *result = orvelle::native::OpenKeyHandle(key);
    return *result != nullptr ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

// Made whole before it is stored: a failure leaves the key as it was.
void StoreValue(RegistryKey& key, std::u16string_view name, DWORD type, const BYTE* data, DWORD length)
{
    std::vector<BYTE> bytes(data, data + length);
    // An existing value is replaced in place and keeps the spelling of its name: setting ABC over
    // abc leaves abc.
    if (RegistryValue* value = orvelle::native::FindValue(key, name)) {
        value->type = type;
        value->data = std::move(bytes);
        return;
    }
    key.values.push_back({std::u16string(name), type, std::move(bytes)});
}

} // namespace

LSTATUS RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // An existing key is opened rather than refused, and an empty path yields a further handle to
    // the parent itself. A planned write fault also refuses a call that would create nothing.
    return OnWritableKey(key, [&](const KeyPointer& parent) -> LSTATUS {
        KeyPointer created;
        const LSTATUS status = CreatePath(parent, NameOrEmpty(subKey), &created);
        return status != ERROR_SUCCESS ? status : HandOut(created, result);
    });
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // FindPath gives null for a malformed path as well as for an absent key, so both end as
    // ERROR_FILE_NOT_FOUND, where RegCreateKeyW answers the former with ERROR_BAD_PATHNAME.
    return OnUsableKey(key, [&](const KeyPointer& parent) -> LSTATUS {
        const KeyPointer found = orvelle::native::FindPath(parent, NameOrEmpty(subKey));
        return found ? HandOut(found, result) : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegCloseKey(HKEY key)
{
    // The predefined root has no entry in the handle table, so CloseKeyHandle would report it as
    // invalid.
    if (key == HKEY_CLASSES_ROOT) {
        return ERROR_SUCCESS;
    }
    // The deleted flag is not consulted, as a handle to a deleted key must still be closed to free
    // it.
    return orvelle::native::WithErrorCode([key]() -> LSTATUS {
        std::lock_guard<std::mutex> guard(RegistryLock());
        return orvelle::native::CloseKeyHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    if (subKey == nullptr || subKey[0] == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnUsableKey(key, [subKey](const KeyPointer& opened) -> LSTATUS {
        KeyPointer parent = opened;
        const std::u16string_view path(subKey);
        const std::size_t lastSeparator = path.rfind(u'\\');
        if (lastSeparator != std::u16string_view::npos) {
            parent = orvelle::native::FindPath(parent, path.substr(0, lastSeparator));
        }
        // With no separator, npos + 1 wraps to 0 and the whole path is the name. For a\b\c the
        // parent is found at a\b and the last part is c. The parent is looked up separately
        // because a key holds no link back to it.
        const KeyPointer doomed =
            parent ? orvelle::native::FindPath(parent, path.substr(lastSeparator + 1)) : KeyPointer();
        if (!doomed) {
            return ERROR_FILE_NOT_FOUND;
        }
        // As on Windows, a key with subkeys is not deleted.
        if (!doomed->children.empty() || orvelle::native::DeletionPlannedToFail(doomed->path)) {
            return ERROR_ACCESS_DENIED;
        }
        orvelle::native::RemoveChild(*parent, doomed);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                      LPDWORD classNameLength, PFILETIME lastWriteTime)
{
    if (name == nullptr || nameLength == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnUsableKey(key, [&](const KeyPointer& parent) -> LSTATUS {
        // Indexes follow the sorted child list, so deleting a subkey moves the later ones down by
        // one; a caller that deletes while enumerating can keep asking for index 0.
        if (index >= parent->children.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const std::u16string& childName = parent->children[index]->name;
        // The length passed in counts the terminator, the one passed back does not: a
        // five-character name needs room for 6 and returns 5. Too little room leaves both the
        // buffer and the length untouched.
        if (*nameLength < childName.size() + 1) {
            return ERROR_MORE_DATA;
        }
        std::memcpy(name, childName.c_str(), (childName.size() + 1) * sizeof(WCHAR));
        *nameLength = static_cast<DWORD>(childName.size());
        if (className != nullptr && classNameLength != nullptr && *classNameLength > 0) {
            className[0] = 0;
            *classNameLength = 0;
        }
        if (lastWriteTime != nullptr) {
            *lastWriteTime = FILETIME{0, 0};
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegSetValueW(HKEY key, LPCWSTR subKey, DWORD type, LPCWSTR data, DWORD)
{
    if (type != REG_SZ || data == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnWritableKey(key, [&](const KeyPointer& parent) -> LSTATUS {
        KeyPointer target;
        const LSTATUS status = CreatePath(parent, NameOrEmpty(subKey), &target);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        // The length given is ignored, as on Windows: the string is stored whole.
        const std::size_t bytes = (std::char_traits<char16_t>::length(data) + 1) * sizeof(WCHAR);
        // The default value has the empty name. The terminator is part of the data, so ab is
        // stored as 3 units, 6 bytes.
        StoreValue(*target, u"", REG_SZ, reinterpret_cast<const BYTE*>(data), static_cast<DWORD>(bytes));
        return status;
    });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataLength)
{
    if (data == nullptr && dataLength != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnWritableKey(key, [&](const KeyPointer& target) -> LSTATUS {
        StoreValue(*target, NameOrEmpty(valueName), type, data, dataLength);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataLength)
{
    if (reserved != nullptr || (data != nullptr && dataLength == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return OnUsableKey(key, [&](const KeyPointer& target) -> LSTATUS {
        const RegistryValue* value = orvelle::native::FindValue(*target, NameOrEmpty(valueName));
        if (value == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (type != nullptr) {
            *type = value->type;
        }
        if (dataLength == nullptr) {
            return ERROR_SUCCESS;
        }
        const auto size = static_cast<DWORD>(value->data.size());
        if (data != nullptr) {
            // For a 6-byte value and room for 4, the length becomes 6 and the data is left alone,
            // so the caller can retry with enough room; the type has already been written by then.
            // Null data skips this test and just gets the size.
            if (*dataLength < size) {
                *dataLength = size;
                return ERROR_MORE_DATA;
            }
            std::memcpy(data, value->data.data(), size);
        }
        *dataLength = size;
        return ERROR_SUCCESS;
    });
}
