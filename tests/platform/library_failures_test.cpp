// The native calls built on the C++ library when that library runs out of
// memory (operator new throws): each answers as its Win32 or COM original
// fails, with nothing left half-made, and nothing is thrown through it.
#include "platform/dshow_allocator.h"
#include "platform/dshow_mapper.h"
#include "platform/module.h"
#include "platform/native/testing/faults.h"
#include "platform/native/testing/mappers.h"
#include "platform/native/testing/registry.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orvelle::test {
namespace {

// A limit on the passes, so that a call which fails each time ends in a test failure and not in an
// endless loop.
constexpr long MostAllocations = 10000;

// Windows has two codes for it, and the registry answers with either.
bool IsOutOfMemory(DWORD error)
{
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

// The outcome of one call made while the C++ library's allocations fail.
struct Attempt {
    bool failed = false;
    DWORD lastError = 0; // for the calls that report through GetLastError
    // Stays S_OK for calls that do not report an HRESULT.
    HRESULT result = S_OK;
};

// Calls `call` with the library's first allocation failing, then its second,
// and so on, until a call gets through without reaching the failing one.
// `check` sees every failed attempt; the faults are off again by then, so it
// may use the library freely. Returns how many attempts failed.
template <typename Call, typename Check>
long EveryAllocationFailing(Call&& call, Check&& check)
{
    // `pass` is the number of allocations let through before the one that fails. A call that needs
    // three allocations fails in passes 0, 1 and 2, gets through in pass 3, and the answer is 3.
    for (long pass = 0; pass < MostAllocations; ++pass) {
        // Starts the count of allocations afresh and clears the last error, so a code left by the
        // previous pass cannot satisfy `check`. The fault is set last, right before the call it is
        // meant for.
        ResetFaults();
        SetLastError(0);
        InjectFault(FaultSite::LibraryAllocation, pass);
        const Attempt attempt = call();
        ResetFaults();
        if (!attempt.failed) {
            return pass;
        }
        check(attempt);
    }
    ADD_FAILURE() << "the call never got through";
    return MostAllocations;
}

class LibraryFailures : public ::testing::Test {
protected:
    // Covers tests that leave early while a fault is set. A destructor's body runs before the
    // members are destroyed, so the registry and mapper scopes clean up with allocation working
    // again.
    ~LibraryFailures() override { ResetFaults(); }
    ScopedRegistry registry;
    ScopedMapperRegistrations mappings;
};

// Atomic because it is raised on the created thread and read on the test's own.
std::atomic<int> threadsRun{0};

DWORD WINAPI CountRun(LPVOID)
{
    threadsRun.fetch_add(1);
    return 0;
}

TEST_F(LibraryFailures, CreateThreadAnswersNullWithNotEnoughMemoryAndStartsNothing)
{
    HANDLE thread = nullptr;
    const long failed = EveryAllocationFailing(
        [&] {
            thread = CreateThread(nullptr, 0, CountRun, nullptr, 0, nullptr);
            // Braced initializers are evaluated from left to right, and the error is read at once,
            // before another call can change it.
            return Attempt{thread == nullptr, GetLastError()};
        },
        [](const Attempt& attempt) { EXPECT_EQ(attempt.lastError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)); });
    // Shows that the fault was reached at least once. With 0 the check above would never have run
    // and the test would prove nothing.
    EXPECT_GT(failed, 0);
    ASSERT_NE(thread, nullptr);
    // Waiting for the thread to end makes the count below final. It is 1 for the single call that
    // got through.
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(CloseHandle(thread), TRUE);
    EXPECT_EQ(threadsRun.load(), 1) << "no failed call started its thread";
}

TEST_F(LibraryFailures, CreateEventAnswersNullAndTheOtherEventCallsNeedNoMemory)
{
    HANDLE event = nullptr;
    const long failed = EveryAllocationFailing(
        [&] {
            event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            return Attempt{event == nullptr, GetLastError()};
        },
        [](const Attempt& attempt) { EXPECT_EQ(attempt.lastError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)); });
    EXPECT_GT(failed, 0);
    ASSERT_NE(event, nullptr);
    // From here each allocation by the library fails. The results are kept in variables and
    // compared after ResetFaults, because the test macros may allocate themselves.
    InjectFault(FaultSite::LibraryAllocation, 0, -1);
    const BOOL set = SetEvent(event);
    // A timeout of 0 only asks for the state. The event was created with manual reset and has just
    // been set, so the answer comes without waiting.
    const DWORD waited = WaitForSingleObject(event, 0);
    const BOOL closed = CloseHandle(event);
    ResetFaults();
    EXPECT_EQ(set, TRUE);
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(closed, TRUE);
}

TEST_F(LibraryFailures, TextConversionsNeedNoMemory)
{
    WCHAR wide[16] = {};
    char narrow[16] = {};
    InjectFault(FaultSite::LibraryAllocation, 0, -1);
    // The length -1 means up to and including the terminator. The text is two ASCII letters and
    // two letters of two bytes each: 7 bytes in UTF-8 and 5 units in UTF-16, the terminator
    // counted in both.
    const int widened = MultiByteToWideChar(CP_UTF8, 0, "gr\xC3\xBC\xC3\x9F", -1, wide, 16);
    const int narrowed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 16, nullptr, nullptr);
    ResetFaults();
    EXPECT_EQ(widened, 5);
    EXPECT_EQ(std::u16string(wide), u"gr\u00FC\u00DF");
    EXPECT_EQ(narrowed, 7);
    EXPECT_STREQ(narrow, "gr\xC3\xBC\xC3\x9F");
}

TEST_F(LibraryFailures, RegistryWritesAnswerNotEnoughMemoryAndLeakNoHandle)
{
    HKEY key = nullptr;
    EveryAllocationFailing(
        [&] {
            // Registry calls return their error code instead of setting the last error, so the
            // status is what goes into `lastError`.
            const LSTATUS status = RegCreateKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{0}\\InprocServer32", &key);
            return Attempt{status != ERROR_SUCCESS, static_cast<DWORD>(status)};
        },
        [](const Attempt& attempt) {
            EXPECT_TRUE(IsOutOfMemory(attempt.lastError)) << attempt.lastError;
            // The failed pass must not leave a key open, even when the failure came after part of
            // the path was made.
            EXPECT_EQ(OpenRegistryHandles(), 0);
        });
    ASSERT_NE(key, nullptr);
    const BYTE value[] = {1, 2, 3, 4};
    EveryAllocationFailing(
        [&] {
            const LSTATUS status = RegSetValueExW(key, u"Data", 0, REG_SZ, value, sizeof(value));
            return Attempt{status != ERROR_SUCCESS, static_cast<DWORD>(status)};
        },
        [](const Attempt& attempt) {
            EXPECT_TRUE(IsOutOfMemory(attempt.lastError)) << attempt.lastError;
            // The key itself exists by now, so an empty list means that the value's name was not
            // stored ahead of its data.
            EXPECT_TRUE(RegistryValueNames(u"CLSID\\{0}\\InprocServer32").empty()) << "no value half stored";
        });
    EXPECT_EQ(RegistryValueNames(u"CLSID\\{0}\\InprocServer32"), std::vector<std::u16string>{u"Data"});
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(LibraryFailures, ModuleCallsAnswerNotEnoughMemory)
{
    HMODULE module = nullptr;
    const long failed = EveryAllocationFailing(
        [&] {
            // Only the pass that gets through yields a module, so the one FreeLibrary at the end
            // balances it.
            module = LoadLibraryW(u"" INPROC_FIXTURE_PATH);
            return Attempt{module == nullptr, GetLastError()};
        },
        [](const Attempt& attempt) { EXPECT_EQ(attempt.lastError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)); });
    EXPECT_GT(failed, 0);
    ASSERT_NE(module, nullptr);
    WCHAR path[4096] = {};
    EveryAllocationFailing(
        [&] {
            // A length of 0 is how this call reports failure. It is evaluated before GetLastError,
            // as the order of the braced values guarantees.
            return Attempt{GetModuleFileNameW(module, path, 4096) == 0, GetLastError()};
        },
        [](const Attempt& attempt) { EXPECT_EQ(attempt.lastError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY)); });
    EXPECT_NE(std::u16string(path).find(u"inproc_fixture"), std::u16string::npos);
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

TEST_F(LibraryFailures, ComCallsAnswerOutOfMemory)
{
    ComPtr<IFilterMapper2> mapper;
    // Created before a fault is set, so that the failures below fall on RegisterFilter and not on
    // making the mapper.
    ASSERT_EQ(
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.PutVoid()),
        S_OK);
    const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_H264}};
    REGFILTERPINS2 pins[] = {{0, 1, 1, types, 0, nullptr, nullptr}};
    REGFILTER2 registration{};
    registration.dwVersion = 2;
    registration.dwMerit = MERIT_DO_NOT_USE;
    registration.cPins2 = 1;
    registration.rgPins2 = pins;
    const CLSID filter = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    const long failed = EveryAllocationFailing(
        [&] {
            // The same filter is offered in each pass. Together with the empty list checked after
            // each failure, the single entry at the end shows that the failed passes left no
            // trace.
            const HRESULT result = mapper->RegisterFilter(filter, u"Named", nullptr, nullptr, nullptr, &registration);
            return Attempt{FAILED(result), 0, result};
        },
        [](const Attempt& attempt) {
            EXPECT_EQ(attempt.result, E_OUTOFMEMORY);
            EXPECT_TRUE(RegisteredFilters().empty()) << "nothing half registered";
        });
    EXPECT_GT(failed, 0);
    EXPECT_EQ(RegisteredFilters().size(), 1u);

    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.PutVoid()),
        S_OK);
    // Two buffers of 1024 bytes, with an alignment of 1 and no prefix.
    ALLOCATOR_PROPERTIES wanted{2, 1024, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->SetProperties(&wanted, &actual), S_OK);
    EveryAllocationFailing(
        [&] {
            // The same allocator is committed again after each failure, so a failed Commit must
            // leave it in a state from which the next one can succeed.
            const HRESULT result = allocator->Commit();
            return Attempt{FAILED(result), 0, result};
        },
        [](const Attempt& attempt) { EXPECT_EQ(attempt.result, E_OUTOFMEMORY); });
    // Committed, the samples go out and come back without allocating.
    IMediaSample* first = nullptr;
    IMediaSample* second = nullptr;
    InjectFault(FaultSite::LibraryAllocation, 0, -1);
    // The two requests take both buffers, which leaves the pool empty until a sample is released.
    const HRESULT gotFirst = allocator->GetBuffer(&first, nullptr, nullptr, 0);
    const HRESULT gotSecond = allocator->GetBuffer(&second, nullptr, nullptr, 0);
    // The results are not asserted yet because the fault is still on, so a sample may be null
    // here. Both have to be released before the third request, since GetBuffer without a no-wait
    // flag waits for a free buffer.
    if (first != nullptr) {
        first->Release();
    }
    if (second != nullptr) {
        second->Release();
    }
    IMediaSample* again = nullptr;
    const HRESULT gotAgain = allocator->GetBuffer(&again, nullptr, nullptr, 0);
    if (again != nullptr) {
        again->Release();
    }
    ResetFaults();
    EXPECT_EQ(gotFirst, S_OK);
    EXPECT_EQ(gotSecond, S_OK);
    EXPECT_EQ(gotAgain, S_OK);
    // Comes after the last sample was released, so no buffer is still out when the memory is given
    // up.
    EXPECT_EQ(allocator->Decommit(), S_OK);
}

} // namespace
} // namespace orvelle::test
