// The module's own identity (its file name, the loader's notifications) and
// loading a module by path, the way a COM host loads an in-process server.
#pragma once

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
