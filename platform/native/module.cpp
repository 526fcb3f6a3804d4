// Modules of the native build: shared objects loaded with dlopen. An HMODULE
// is the base address of the object; any address inside it names it too.
#include "platform/module.h"

#include "platform/hresult.h"
#include "platform/native/no_throw.h"
#include "platform/strings.h"
#include "platform/threads.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

using DllMainFunction = BOOL(WINAPI*)(HINSTANCE instance, DWORD reason, LPVOID reserved);
using orvelle::native::WithLastError;

// One object loaded through LoadLibraryW. `loads` counts the loads not yet undone by FreeLibrary,
// and each of them owns one dlopen reference.
struct LoadedModule {
    void* handle;
    long loads;
};

// Held while DllMain runs, as the Windows loader lock is; re-entrant so that a
// DllMain may still ask for its own file name.
std::recursive_mutex& LoaderLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Keyed by link_map because dlopen yields the same one for an object that is already loaded,
// whatever path named it. Access needs LoaderLock.
std::map<const link_map*, LoadedModule>& LoadedModules()
{
    static std::map<const link_map*, LoadedModule> modules;
    return modules;
}

// Null when the address is null or lies in no loaded object, which is how the callers detect a bad
// HMODULE.
const link_map* ObjectHolding(const void* address)
{
    Dl_info info;
    link_map* map = nullptr;
    if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    return map;
}

// The dynamic linker gives the main program an empty name.
bool IsProgram(const link_map* map)
{
    return map->l_name == nullptr || map->l_name[0] == 0;
}

// The object's file, absolute as Windows reports it.
bool ModulePath(HMODULE module, std::string* path)
{
    const link_map* map = nullptr;
    // A null module means the program itself, so `map` stays null and the path comes from
    // /proc/self/exe.
    if (module != nullptr) {
        map = ObjectHolding(module);
        if (map == nullptr) {
            return false;
        }
    }
    char buffer[PATH_MAX];
    if (map == nullptr || IsProgram(map)) {
        // readlink does not terminate its result, hence the assignment by length.
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (length <= 0) {
            return false;
        }
        path->assign(buffer, static_cast<std::size_t>(length));
        return true;
    }
    // A relative name is resolved against the current directory; if that fails, the name is
    // reported as it stands.
    if (map->l_name[0] != '/' && realpath(map->l_name, buffer) != nullptr) {
        path->assign(buffer);
    } else {
        path->assign(map->l_name);
    }
    return true;
}

// Win32 truncation: a path that does not fit is cut to size - 1 characters
// and terminated, and the call returns size with ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD DeliverPath(const std::basic_string<Char>& path, Char* out, DWORD size)
{
    if (out == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs room too: a path of 10 characters fits a size of 11, while a size of 8
    // gets 7 characters and a terminator and returns 8.
    if (path.size() + 1 > size) {
        std::memcpy(out, path.data(), (size - 1) * sizeof(Char));
        out[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    // The terminator is copied but not counted in the result.
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(Char));
    return static_cast<DWORD>(path.size());
}

std::u16string Widened(const std::string& text)
{
    const int length = static_cast<int>(text.size());
    // The conversion call treats a length of 0 as an error, so empty text is answered first.
    if (length == 0) {
        return {};
    }
    std::u16string wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)),
                        u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

std::string Narrowed(LPCWSTR text)
{
    // A length of -1 makes the count include the terminator, which pop_back removes below; empty
    // text needs 1 and ends up empty.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), needed, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}

// A symbol that `map`'s object itself exports, not one of its dependencies.
void* OwnSymbol(void* handle, const link_map* map, const char* name)
{
    // dlsym on a handle also searches the object's dependencies. Without the check below, a module
    // with no DllMain could run that of a library it links to.
    void* symbol = dlsym(handle, name);
    return symbol != nullptr && ObjectHolding(symbol) == map ? symbol : nullptr;
}

HMODULE BaseOf(const link_map* map)
{
    Dl_info info;
    // l_ld points at the dynamic section, an address inside the object, from which dladdr finds
    // the base.
    if (dladdr(map->l_ld, &info) == 0) {
        return nullptr;
    }
    return static_cast<HMODULE>(info.dli_fbase);
}

bool CallDllMain(void* handle, const link_map* map, DWORD reason)
{
    void* symbol = OwnSymbol(handle, map, "DllMain");
    // A module without a DllMain counts as initialized.
    if (symbol == nullptr) {
        return true;
    }
    DllMainFunction dllMain = nullptr;
    // The bits are copied because standard C++ does not guarantee a cast from an object pointer to
    // a function pointer.
    std::memcpy(&dllMain, &symbol, sizeof(dllMain));
    return dllMain(BaseOf(map), reason, nullptr) != FALSE;
}

} // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    return WithLastError<DWORD>(0, [&]() -> DWORD {
        std::string path;
        if (!ModulePath(module, &path)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        // Size and result count UTF-16 units here; the A variant counts the bytes of the path and
        // does not convert them.
        return DeliverPath(Widened(path), fileName, size);
    });
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    return WithLastError<DWORD>(0, [&]() -> DWORD {
        std::string path;
        if (!ModulePath(module, &path)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        return DeliverPath(path, fileName, size);
    });
}

BOOL DisableThreadLibraryCalls(HMODULE module)
{
    // There are no thread notifications natively; only the handle is checked.
    if (ObjectHolding(module) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    return WithLastError<HMODULE>(nullptr, [&]() -> HMODULE {
        if (fileName == nullptr || fileName[0] == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        const std::string path = Narrowed(fileName);
        // Held from dlopen until the count is updated, so two threads loading the same module
        // cannot both see it as the first load.
        std::lock_guard<std::recursive_mutex> guard(LoaderLock());
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps
        // the module's symbols out of the lookups of others.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        link_map* map = nullptr;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
            dlclose(handle);
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        LoadedModule* entry = nullptr;
        // Creating the entry can throw, and the dlopen reference would then be lost.
        try {
            entry = &LoadedModules()[map];
        } catch (...) {
            dlclose(handle);
            throw;
        }
        LoadedModule& loaded = *entry;
        // DllMain runs for the first load only: a second one finds `loads` at 1 and just raises it
        // to 2. The reference into the map stays valid if DllMain loads further modules, as
        // std::map does not move its entries.
        if (loaded.loads == 0 && !CallDllMain(handle, map, DLL_PROCESS_ATTACH)) {
            LoadedModules().erase(map);
            dlclose(handle);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        loaded.handle = handle;
        ++loaded.loads;
        return BaseOf(map);
    });
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    const link_map* map = ObjectHolding(module);
    if (map == nullptr || procName == nullptr) {
        SetLastError(map == nullptr ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // RTLD_NOLOAD gets a handle for an object already in memory, so this also works for modules
    // LoadLibraryW did not load. A null name stands for the program. The reference it takes is
    // returned by the dlclose below.
    void* handle = dlopen(IsProgram(map) ? nullptr : map->l_name, RTLD_NOW | RTLD_NOLOAD);
    void* symbol = handle != nullptr ? OwnSymbol(handle, map, procName) : nullptr;
    if (handle != nullptr) {
        dlclose(handle);
    }
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC procedure = nullptr;
    std::memcpy(&procedure, &symbol, sizeof(procedure));
    return procedure;
}

BOOL FreeLibrary(HMODULE module)
{
    return WithLastError<BOOL>(FALSE, [&]() -> BOOL {
        std::lock_guard<std::recursive_mutex> guard(LoaderLock());
        const link_map* map = ObjectHolding(module);
        // The program and objects loaded by other means have no entry, so they are refused.
        const auto loaded = map != nullptr ? LoadedModules().find(map) : LoadedModules().end();
        if (loaded == LoadedModules().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Copied out first, as the entry may be erased before dlclose needs the handle.
        void* handle = loaded->second.handle;
        // After two loads the first call only lowers the count to 1; the second reaches 0 and runs
        // DllMain while the code is still mapped.
        if (--loaded->second.loads == 0) {
            CallDllMain(handle, map, DLL_PROCESS_DETACH);
            LoadedModules().erase(loaded);
        }
        // Each call gives back one dlopen reference, matching one successful LoadLibraryW.
        dlclose(handle);
        return TRUE;
    });
}
