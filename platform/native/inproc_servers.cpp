#include "platform/native/inproc_servers.h"

#include "platform/module.h"
#include "platform/native/no_throw.h"
#include "platform/registry.h"
#include "platform/threads.h"

#include <mutex>
#include <string>
#include <vector>

namespace orvelle::native {
namespace {

using GetClassObjectFunction = HRESULT(STDMETHODCALLTYPE*)(REFCLSID classId, REFIID riid, void** object);
using CanUnloadNowFunction = HRESULT(STDMETHODCALLTYPE*)();

// Each loaded server is held with one LoadLibraryW reference until it may unload.
std::mutex loadedServersLock;
std::vector<HMODULE> loadedServers;

// Closes a key on every way out.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey()
    {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    HKEY key = nullptr;
};

// The default value of CLSID\{class}\InprocServer32, or an empty string.
std::u16string ServerPath(REFCLSID classId)
{
    WCHAR classText[39];
    StringFromGUID2(classId, classText, 39);
    const std::u16string keyPath = u"CLSID\\" + std::u16string(classText) + u"\\InprocServer32";
    OpenKey server;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &server.key) != ERROR_SUCCESS) {
        return {};
    }
    std::u16string path;
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    if (RegQueryValueExW(server.key, nullptr, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
        bytes >= sizeof(WCHAR)) {
        path.resize(bytes / sizeof(WCHAR));
        if (RegQueryValueExW(server.key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &bytes) !=
            ERROR_SUCCESS) {
            path.clear();
        }
        while (!path.empty() && path.back() == 0) {
            path.pop_back();
        }
    }
    return path;
}

// Keeps one reference per server: a module loaded before drops the new one.
// A module that cannot be listed keeps its reference and stays loaded.
void KeepLoaded(HMODULE module)
{
    WithoutAnswer([module] {
        std::lock_guard<std::mutex> guard(loadedServersLock);
        for (HMODULE loaded : loadedServers) {
            if (loaded == module) {
                FreeLibrary(module);
                return;
            }
        }
        loadedServers.push_back(module);
    });
}

} // namespace

HRESULT CreateFromInprocServer(REFCLSID classId, IUnknown* outer, REFIID riid, void** object)
{
    const std::u16string path = ServerPath(classId);
    if (path.empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    auto getClassObject = ProcedureAddress<GetClassObjectFunction>(module, "DllGetClassObject");
    if (getClassObject == nullptr) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    HRESULT result = S_OK;
    {
        ComPtr<IClassFactory> factory;
        result = getClassObject(classId, IID_IClassFactory, factory.PutVoid());
        if (SUCCEEDED(result) && !factory) {
            result = E_UNEXPECTED;
        }
        if (SUCCEEDED(result)) {
            result = factory->CreateInstance(outer, riid, object);
        }
    }
    // Held by this call's own reference until the factory is gone.
    KeepLoaded(module);
    return result;
}

void FreeUnusedInprocServers()
{
    WithoutAnswer([] {
        std::vector<HMODULE> unloadable;
        {
            std::lock_guard<std::mutex> guard(loadedServersLock);
            // Room first: the list is then changed without anything that throws.
            unloadable.reserve(loadedServers.size());
            std::erase_if(loadedServers, [&unloadable](HMODULE module) {
                auto canUnloadNow = ProcedureAddress<CanUnloadNowFunction>(module, "DllCanUnloadNow");
                if (canUnloadNow == nullptr || canUnloadNow() != S_OK) {
                    return false;
                }
                unloadable.push_back(module);
                return true;
            });
        }
        for (HMODULE module : unloadable) {
            FreeLibrary(module);
        }
    });
}

} // namespace orvelle::native
