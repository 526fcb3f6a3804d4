// The native runtime's shared stores (class table, registry, mapper
// registrations) serve several threads at once.
#include "platform/dshow_mapper.h"
#include "platform/native/testing/classes.h"
#include "platform/native/testing/mappers.h"
#include "platform/native/testing/registry.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvelle::ComPtr;

// Four threads of 50 rounds make 200 classes, keys and filter registrations in all.
constexpr int threadCount = 4;
constexpr int rounds = 50;

// Decimal digits are ASCII, so each char widens to one UTF-16 unit of the same value.
std::u16string Digits(int value)
{
    const std::string narrow = std::to_string(value);
    return std::u16string(narrow.begin(), narrow.end());
}

// Puts the thread in the first field and the round in the second, so no two calls in the test
// share an id: thread 2, round 7 gives 0x5A000002 and 7.
CLSID ClassFor(int thread, int round)
{
    return {0x5A000000u + static_cast<DWORD>(thread), static_cast<WORD>(round), 0, {1, 2, 3, 4, 5, 6, 7, 8}};
}

TEST(RuntimeThreads, ClassesRegistryAndMappersServeSeveralThreadsAtOnce)
{
    orvelle::test::ScopedRegistry registry;
    orvelle::test::ScopedMapperRegistrations registrations;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is copied because the loop variable moves on. The counter is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([t, &failures] {
            const std::u16string path = u"Threads\\T" + Digits(t);
            for (int round = 0; round < rounds; ++round) {
                const CLSID filter = ClassFor(t, round);
                // The class exists for this round only. Its factory's E_NOINTERFACE doubles as
                // proof that the lookup reached it, since an unknown class would give a different
                // error.
                orvelle::test::ScopedClass added(filter, [](IUnknown*, REFIID, void** object) {
                    *object = nullptr;
                    return E_NOINTERFACE;
                });
                void* unused = nullptr;
                if (CoCreateInstance(filter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &unused) != E_NOINTERFACE) {
                    ++failures;
                }

                HKEY key = nullptr;
                const std::u16string keyPath = path + u"\\R" + Digits(round);
                if (RegCreateKeyW(HKEY_CLASSES_ROOT, keyPath.c_str(), &key) != ERROR_SUCCESS ||
                    RegSetValueW(key, nullptr, REG_SZ, u"v", 0) != ERROR_SUCCESS || RegCloseKey(key) != ERROR_SUCCESS) {
                    ++failures;
                }

                ComPtr<IFilterMapper2> mapper;
                REGFILTER2 record{};
                record.dwVersion = 1;
                // The creation is tested first, so a mapper that was not made is never called.
                if (CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                     mapper.PutVoid()) != S_OK ||
                    mapper->RegisterFilter(filter, u"f", nullptr, nullptr, nullptr, &record) != S_OK) {
                    ++failures;
                }
            }
        });
    }
    // The stores are counted only after every thread has ended, when the totals are exact.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(orvelle::test::RegistrySubkeys(u"Threads").size(), static_cast<std::size_t>(threadCount));
    EXPECT_EQ(orvelle::test::RegistrySubkeys(u"Threads\\T0").size(), static_cast<std::size_t>(rounds));
    // Filter registrations stay after their ScopedClass has gone, so all 200 are there at the end.
    EXPECT_EQ(orvelle::test::RegisteredFilters().size(), static_cast<std::size_t>(threadCount * rounds));
    EXPECT_EQ(orvelle::test::OpenRegistryHandles(), 0);
}

} // namespace
