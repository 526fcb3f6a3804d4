#include "module/server_keys.h"

#include "platform/com.h"
#include "platform/hresult_checks.h"
#include "platform/strings.h"

#include <algorithm>
#include <iterator>

namespace orvelle {
namespace {

constexpr WCHAR classKeyPrefix[] = OLESTR("CLSID\\");
constexpr int classKeyPrefixLength = static_cast<int>(std::size(classKeyPrefix)) - 1;
constexpr int guidTextSize = 39; // braces, 32 digits, 4 dashes and the terminator

// "CLSID\{class id}", the class id as StringFromGUID2 writes it.
class ClassKeyPath {
public:
    explicit ClassKeyPath(REFCLSID classId)
    {
        std::copy_n(classKeyPrefix, classKeyPrefixLength, text);
        StringFromGUID2(classId, text + classKeyPrefixLength, guidTextSize);
    }
    LPCWSTR Text() const { return text; }

private:
    WCHAR text[classKeyPrefixLength + guidTextSize] = {};
};

HRESULT FromRegistryStatus(LSTATUS status)
{
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

// The bytes of a string with its terminator, as the registry stores REG_SZ data.
DWORD StringBytes(LPCWSTR text)
{
    return static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
}

} // namespace

HRESULT WriteServerKeys(REFCLSID classId, LPCWSTR name, LPCWSTR path, LPCWSTR threadingModel, LPCWSTR serverKeyName)
{
    const ClassKeyPath classKeyPath(classId);
    UniqueRegistryKey classKey;
    RETURN_IF_FAILED(FromRegistryStatus(RegCreateKeyW(HKEY_CLASSES_ROOT, classKeyPath.Text(), classKey.Put())));
    RETURN_IF_FAILED(FromRegistryStatus(RegSetValueW(classKey.Get(), nullptr, REG_SZ, name, StringBytes(name))));

    UniqueRegistryKey serverKey;
    RETURN_IF_FAILED(FromRegistryStatus(RegCreateKeyW(classKey.Get(), serverKeyName, serverKey.Put())));
    RETURN_IF_FAILED(FromRegistryStatus(RegSetValueW(serverKey.Get(), nullptr, REG_SZ, path, StringBytes(path))));
    return FromRegistryStatus(RegSetValueExW(serverKey.Get(), OLESTR("ThreadingModel"), 0, REG_SZ,
                                             reinterpret_cast<const BYTE*>(threadingModel),
                                             StringBytes(threadingModel)));
}

HRESULT DeleteServerKeys(REFCLSID classId)
{
    return DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeyPath(classId).Text());
}

HRESULT DeleteKeyTree(HKEY parent, LPCWSTR name)
{
    if (name == nullptr || name[0] == 0) {
        return E_FAIL;
    }
    {
        UniqueRegistryKey key;
        const LSTATUS opened = RegOpenKeyExW(parent, name, 0, MAXIMUM_ALLOWED, key.Put());
        // A key that is not there is gone already; one that cannot be opened
        // (no memory, no access) is still there, and saying S_OK would hide it.
        if (opened == ERROR_FILE_NOT_FOUND) {
            return S_OK;
        }
        RETURN_IF_FAILED(FromRegistryStatus(opened));
        // Index 0 every time: each child is gone once its own walk returns,
        // and one that stays ends the walk instead of being found again.
        WCHAR child[MAX_PATH];
        DWORD childLength = MAX_PATH;
        while (RegEnumKeyExW(key.Get(), 0, child, &childLength, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            RETURN_IF_FAILED(DeleteKeyTree(key.Get(), child));
            childLength = MAX_PATH;
        }
    }
    return FromRegistryStatus(RegDeleteKeyW(parent, name));
}

} // namespace orvelle
