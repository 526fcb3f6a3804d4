// The module's own identity (its file name, the loader's notifications) and
// loading a module by path, the way a COM host loads an in-process server.
#pragma once

#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/win_types.h"

#ifndef _WIN32
#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u

using FARPROC = INT_PTR(WINAPI*)();

// Natively an HMODULE is any address inside the shared object (or program);
// null names the program itself.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
BOOL DisableThreadLibraryCalls(HMODULE module);

// As on Windows, the first load of a module calls its exported DllMain with
// DLL_PROCESS_ATTACH (a FALSE answer fails the load with ERROR_DLL_INIT_FAILED)
// and the last FreeLibrary calls it with DLL_PROCESS_DETACH.
HMODULE LoadLibraryW(LPCWSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// Only the entry points of an in-process server leave its shared object: the
// module is built with hidden visibility and these are marked for export.
#define MODULE_ENTRY_POINT __attribute__((visibility("default")))

extern "C" MODULE_ENTRY_POINT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
STDAPI MODULE_ENTRY_POINT DllGetClassObject(REFCLSID classId, REFIID riid, LPVOID* object);
STDAPI MODULE_ENTRY_POINT DllCanUnloadNow();
STDAPI MODULE_ENTRY_POINT DllRegisterServer();
STDAPI MODULE_ENTRY_POINT DllUnregisterServer();
#else
// The module definition file names the DLL's exports; the SDK declares all but DllMain.
#define MODULE_ENTRY_POINT

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
#endif

namespace orvelle {

// An export of `module` as the function type it has, or null. The detour
// through void (*)() is the cast that matches every function type.
template <typename Function>
Function ProcedureAddress(HMODULE module, LPCSTR name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace orvelle
