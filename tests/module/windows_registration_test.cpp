// Self-registration with the system's own registry and filter mapper (under
// Wine): the module path is registered as the system spells it, characters
// beyond ASCII and beyond 16 bits included, and removed again.
#include "platform/module.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using WideString = std::basic_string<WCHAR>;

const WCHAR serverKey[] = OLESTR("CLSID\\{6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}\\InprocServer32");

WideString ProgramFolder()
{
    WCHAR program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    const WideString path(program, length);
    return path.substr(0, path.find_last_of(OLESTR('\\')) + 1);
}

// The default value of `key` under HKEY_CLASSES_ROOT, or nothing.
bool ReadDefaultValue(const WCHAR* key, WideString* value)
{
    orvelle::UniqueRegistryKey opened;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_QUERY_VALUE, opened.Put()) != ERROR_SUCCESS) {
        return false;
    }
    WCHAR data[2 * MAX_PATH] = {};
    DWORD bytes = sizeof(data) - sizeof(WCHAR);
    DWORD type = REG_NONE;
    if (RegQueryValueExW(opened.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    *value = data;
    return true;
}

// A copy of the module in a folder of its own beside this program.
class ModuleCopy {
public:
    explicit ModuleCopy(const WideString& folderName)
        : folder(ProgramFolder() + folderName), path(folder + OLESTR("\\OrvelleMp4Muxer.dll"))
    {
        CreateDirectoryW(folder.c_str(), nullptr);
        copied = CopyFileW((ProgramFolder() + OLESTR("OrvelleMp4Muxer.dll")).c_str(), path.c_str(), FALSE) != FALSE;
    }
    ~ModuleCopy()
    {
        DeleteFileW(path.c_str());
        RemoveDirectoryW(folder.c_str());
    }
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    const WideString folder;
    const WideString path;
    bool copied = false;
};

TEST(WindowsRegistration, RegistersTheModulePathAsTheSystemSpellsItAndRemovesIt)
{
    // Latin, Japanese and a character beyond the 16-bit range.
    const ModuleCopy copy(OLESTR("m\u00F3dulo-\u65E5\u672C-\U0001F3AC"));
    ASSERT_TRUE(copy.copied) << "error " << GetLastError();
    const HMODULE module = LoadLibraryW(copy.path.c_str());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    const auto registerServer = orvelle::ProcedureAddress<decltype(&DllRegisterServer)>(module, "DllRegisterServer");
    const auto unregisterServer =
        orvelle::ProcedureAddress<decltype(&DllUnregisterServer)>(module, "DllUnregisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);

    EXPECT_EQ(registerServer(), S_OK);
    WideString registered;
    EXPECT_TRUE(ReadDefaultValue(serverKey, &registered));
    EXPECT_TRUE(registered == copy.path);

    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(ReadDefaultValue(serverKey, &registered)) << "the server key is gone";
    FreeLibrary(module);
}

} // namespace
