// Loading a module by path, its entry points and its file name, natively.
#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

using orvelle::ProcedureAddress;

// Loads fixture libraries through the Win32 module calls and compares the results with what
// dlopen, realpath and /proc report. Their paths come from build macros; the u prefix of the
// leading literal makes the joined string UTF-16. Successful loads are balanced by FreeLibrary, in
// the test body or in TearDown, because the first test requires the fixture to be unloaded when it
// starts. The file name tests share a fixture class that keeps the module loaded and holds its
// resolved path.
const std::u16string fixturePath = u"" INPROC_FIXTURE_PATH;

// RTLD_NOLOAD yields a handle only if the object is already loaded. That handle adds a reference,
// so it must be closed, or the check itself would keep the library in memory after the last
// FreeLibrary.
bool IsLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

// Lives at namespace scope because the observer is a plain function pointer without arguments and
// cannot carry a captured counter.
int detachCalls = 0;

void CountDetach()
{
    ++detachCalls;
}

TEST(LoadLibrary, RunsDllMainOnTheFirstLoadAndTheLastFree)
{
    ASSERT_FALSE(IsLoaded(INPROC_FIXTURE_PATH));
    HMODULE first = LoadLibraryW(fixturePath.c_str());
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryW(fixturePath.c_str());
    EXPECT_EQ(second, first);
    auto attachCalls = ProcedureAddress<long (*)()>(first, "FixtureAttachCalls");
    ASSERT_NE(attachCalls, nullptr);
    // Still 1 after two loads: the second added a reference and returned the same handle.
    EXPECT_EQ(attachCalls(), 1);
    // Both function pointers lead into the library, so they may be called only while it is loaded.
    auto observeDetach = ProcedureAddress<void (*)(void (*)())>(first, "FixtureObserveDetach");
    ASSERT_NE(observeDetach, nullptr);
    observeDetach(CountDetach);

    detachCalls = 0;
    ASSERT_TRUE(FreeLibrary(second));
    EXPECT_EQ(detachCalls, 0);
    EXPECT_TRUE(IsLoaded(INPROC_FIXTURE_PATH));
    // The second free drops the last reference: the observer runs once and the object leaves the
    // process.
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(detachCalls, 1);
    EXPECT_FALSE(IsLoaded(INPROC_FIXTURE_PATH));
    EXPECT_FALSE(FreeLibrary(first)) << "no longer loaded";
}

TEST(LoadLibrary, FailsWhenDllMainRefusesToAttach)
{
    const std::u16string refusing = u"" REFUSING_FIXTURE_PATH;
    EXPECT_EQ(LoadLibraryW(refusing.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // A refused attach has to undo the load as well as return null.
    EXPECT_FALSE(IsLoaded(REFUSING_FIXTURE_PATH));
}

TEST(LoadLibrary, FailsForAMissingFile)
{
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/module.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(GetProcAddress, FindsTheModulesOwnExportsOnly)
{
    HMODULE module = LoadLibraryW(fixturePath.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A plain dlsym on a handle also searches the library's dependencies and would find malloc, so
    // the lookup must check which object a symbol comes from.
    EXPECT_EQ(GetProcAddress(module, "malloc"), nullptr) << "an export of a dependency is not the module's";
    ASSERT_TRUE(FreeLibrary(module));
}

class ModuleFileName : public testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryW(fixturePath.c_str());
        ASSERT_NE(module, nullptr);
        char resolved[PATH_MAX];
        // Resolves links and relative parts, since the answers are compared with the full path of
        // the real file.
        ASSERT_NE(realpath(INPROC_FIXTURE_PATH, resolved), nullptr);
        expected = resolved;
    }
    void TearDown() override { FreeLibrary(module); }

    HMODULE module = nullptr;
    std::string expected;
};

TEST_F(ModuleFileName, NamesTheObjectThatHoldsTheAddress)
{
    char narrow[PATH_MAX];
    ASSERT_EQ(GetModuleFileNameA(module, narrow, PATH_MAX), expected.size());
    EXPECT_EQ(std::string(narrow), expected);

    // Any address inside the module names it too, as the module's own code would pass.
    auto inside = reinterpret_cast<HMODULE>(GetProcAddress(module, "DllCanUnloadNow"));
    WCHAR wide[PATH_MAX];
    ASSERT_EQ(GetModuleFileNameW(inside, wide, PATH_MAX), expected.size());
    // Widens char by char, which equals the UTF-16 form just for ASCII paths.
    EXPECT_EQ(std::u16string(wide), std::u16string(expected.begin(), expected.end()));
    EXPECT_TRUE(DisableThreadLibraryCalls(inside));
}

TEST_F(ModuleFileName, NullNamesTheProgram)
{
    char program[PATH_MAX];
    // readlink writes no terminator, so the text is later built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
    ASSERT_GT(length, 0);
    char narrow[PATH_MAX];
    ASSERT_EQ(GetModuleFileNameA(nullptr, narrow, PATH_MAX), static_cast<DWORD>(length));
    EXPECT_EQ(std::string(narrow), std::string(program, static_cast<std::size_t>(length)));
}

struct TruncationCase {
    const char* name;
    int spare; // buffer size minus the path's length
    bool truncated;
};

class FileNameTruncation : public ModuleFileName, public testing::WithParamInterface<TruncationCase> {};

TEST_P(FileNameTruncation, FollowsWin32)
{
    const TruncationCase& c = GetParam();
    // For a path of 40 characters, spare 1 gives size 41, which fits text and terminator exactly;
    // spare 0 gives 40, so 39 characters are kept and the answer is 40. Spare -10 needs a path
    // longer than 10 characters, or the size would be zero or wrap round.
    const auto size = static_cast<DWORD>(static_cast<int>(expected.size()) + c.spare);
    // One unit longer than the size passed on; the last '#' stands guard behind it.
    std::u16string buffer(size + 1, u'#');
    // Clears any older error, so the code read in the truncated rows comes from this call.
    SetLastError(0);
    const DWORD answer = GetModuleFileNameW(module, buffer.data(), size);
    EXPECT_EQ(buffer[size], u'#') << "nothing is written past the size given";
    const std::u16string wide(expected.begin(), expected.end());
    if (c.truncated) {
        EXPECT_EQ(answer, size);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // Reading up to the first null also proves that the shortened text is terminated.
        EXPECT_EQ(std::u16string(buffer.c_str()), wide.substr(0, size - 1));
    } else {
        EXPECT_EQ(answer, wide.size());
        EXPECT_EQ(std::u16string(buffer.c_str()), wide);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileNameTruncation,
    testing::Values(TruncationCase{"room_to_spare", 5, false}, TruncationCase{"exactly_with_terminator", 1, false},
                    TruncationCase{"no_room_for_terminator", 0, true}, TruncationCase{"far_too_small", -10, true}),
    [](const testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

TEST_F(ModuleFileName, AnAddressOutsideEveryModuleIsRefused)
{
    int onTheStack = 0;
    auto nowhere = reinterpret_cast<HMODULE>(&onTheStack);
    WCHAR wide[16];
    EXPECT_EQ(GetModuleFileNameW(nowhere, wide, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(DisableThreadLibraryCalls(nowhere));
    // A size of zero gives 0 even for a loaded module.
    EXPECT_EQ(GetModuleFileNameW(module, wide, 0), 0u);
}

} // namespace
