// CoCreateInstance over the native class table, and the per-thread
// CoInitialize count.
#include "platform/dshow_allocator.h"
#include "platform/dshow_mapper.h"
#include "platform/native/testing/classes.h"
#include "platform/native/testing/faults.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using orvelle::ComPtr;
using orvelle::test::ComInitializeDepth;
using orvelle::test::FaultSite;
using orvelle::test::InjectClassFault;
using orvelle::test::InjectFault;
using orvelle::test::ScopedClass;
using orvelle::test::ScopedFaults;

// {8E2D6C41-1B7F-4A39-B5E0-3C9F7D2A6B18}
constexpr CLSID testClass = {0x8E2D6C41, 0x1B7F, 0x4A39, {0xB5, 0xE0, 0x3C, 0x9F, 0x7D, 0x2A, 0x6B, 0x18}};
// None of the built-in cases expects this result, so getting it back shows that the test class
// answered. The cast is needed because the value does not fit a signed 32-bit HRESULT as a
// positive number.
constexpr HRESULT standInAnswer = static_cast<HRESULT>(0x80070005);

struct BuiltInCase {
    const char* name;
    const CLSID* classId;
    const IID* riid;
    HRESULT result;
};

class BuiltInClasses : public testing::TestWithParam<BuiltInCase> {};

TEST_P(BuiltInClasses, AreCreatedWithTheInterfacesTheyAnswer)
{
    const BuiltInCase& c = GetParam();
    // Starts as a non-null address so that the null check after a failure proves that the call
    // cleared it.
    void* object = &object;
    ASSERT_EQ(CoCreateInstance(*c.classId, nullptr, CLSCTX_INPROC_SERVER, *c.riid, &object), c.result);
    if (FAILED(c.result)) {
        EXPECT_EQ(object, nullptr);
        return;
    }
    ASSERT_NE(object, nullptr);
    // Release returns the references left. Zero both shows that creation handed over exactly one
    // and frees the object, so it must not be used after this line.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u) << "the caller holds the only reference";
}

// The rows for an interface of another class show that creation fails as a whole if the object
// does not answer the interface asked for. The unregistered class gives a different error, so the
// two causes can be told apart.
INSTANTIATE_TEST_SUITE_P(
    Classes, BuiltInClasses,
    testing::Values(BuiltInCase{"allocator", &CLSID_MemoryAllocator, &IID_IMemAllocator, S_OK},
                    BuiltInCase{"allocator_unknown", &CLSID_MemoryAllocator, &IID_IUnknown, S_OK},
                    BuiltInCase{"allocator_not_a_mapper", &CLSID_MemoryAllocator, &IID_IFilterMapper2, E_NOINTERFACE},
                    BuiltInCase{"mapper2", &CLSID_FilterMapper2, &IID_IFilterMapper2, S_OK},
                    BuiltInCase{"mapper2_older_interface", &CLSID_FilterMapper2, &IID_IFilterMapper, S_OK},
                    BuiltInCase{"mapper", &CLSID_FilterMapper, &IID_IFilterMapper, S_OK},
                    BuiltInCase{"mapper_not_an_allocator", &CLSID_FilterMapper, &IID_IMemAllocator, E_NOINTERFACE},
                    BuiltInCase{"unknown_class", &testClass, &IID_IUnknown, REGDB_E_CLASSNOTREG}),
    [](const testing::TestParamInfo<BuiltInCase>& info) { return std::string(info.param.name); });

TEST(CoCreateInstance, RefusesAggregationOfBuiltInClasses)
{
    ComPtr<IUnknown> outer;
    // The outer object only has to be a real, non-null IUnknown; which class it has does not
    // matter.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.PutVoid()), S_OK);
    for (const CLSID* classId : {&CLSID_MemoryAllocator, &CLSID_FilterMapper2}) {
        void* object = &object;
        // IID_IUnknown is the one interface COM lets an aggregating caller ask for, so the refusal
        // can only be due to the outer object.
        EXPECT_EQ(CoCreateInstance(*classId, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(object, nullptr);
    }
}

TEST(CoCreateInstance, ServesInProcessContextsOnly)
{
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_LOCAL_SERVER, IID_IMemAllocator, allocator.PutVoid()),
        REGDB_E_CLASSNOTREG);
    // The context is a set of flags, and one that fits is enough: the local server flag alone
    // fails above but does no harm next to the in-process one.
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                               IID_IMemAllocator, allocator.PutVoid()),
              S_OK);
    // Without a place for the result there is nothing to clear, so the call has to return before
    // it writes.
    EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, nullptr),
              E_POINTER);
}

TEST(CoCreateInstance, FaultsFailEveryClassOrOneChosenClass)
{
    ScopedFaults faults;
    ComPtr<IUnknown> object;
    // The number counts the calls let through first: 1 means that the next creation succeeds and
    // the one after it fails.
    InjectFault(FaultSite::CreateInstance, 1);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              E_OUTOFMEMORY);
    // `object` held the mapper from the first call, so being empty now shows that the failed call
    // left no old pointer behind.
    EXPECT_FALSE(object);

    // This fault is tied to one class id. The last call creates the other mapper, which also shows
    // that the counted fault above is used up after one failure.
    InjectClassFault(CLSID_FilterMapper2, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()), S_OK)
        << "the other mapper class is still there";
}

TEST(CoCreateInstance, RunsATestClassForTheLifeOfItsScope)
{
    // Declared outside the block because the class's callback writes to them by reference and they
    // must outlive its registration.
    IUnknown* seenOuter = nullptr;
    IID seenInterface = GUID_NULL;
    {
        ScopedClass added(testClass, [&](IUnknown* outer, REFIID riid, void** object) {
            seenOuter = outer;
            seenInterface = riid;
            *object = nullptr;
            return E_NOINTERFACE;
        });
        // Not a COM object, just an address to recognise. This works because the callback only
        // stores the pointer and never calls through it.
        IUnknown* fakeOuter = reinterpret_cast<IUnknown*>(&seenOuter);
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(testClass, fakeOuter, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), E_NOINTERFACE);
        EXPECT_EQ(seenOuter, fakeOuter) << "the outer unknown is the test class's to judge";
        EXPECT_TRUE(IsEqualGUID(seenInterface, IID_IUnknown));
    }
    void* object = nullptr;
    // The scope has ended, and with it the registration: the same class id is unknown again.
    EXPECT_EQ(CoCreateInstance(testClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
}

TEST(CoCreateInstance, ATestClassStandsInForABuiltInOne)
{
    int calls = 0;
    // The class id is that of a built-in class, so the added class has to be looked up first. The
    // count shows that it was asked once and that its failure was passed on without falling back
    // to the built-in one.
    ScopedClass standIn(CLSID_FilterMapper2, [&calls](IUnknown*, REFIID, void** object) {
        ++calls;
        *object = nullptr;
        return standInAnswer;
    });
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              standInAnswer);
    EXPECT_EQ(calls, 1);
}

TEST(CoInitialize, CountsPerThreadAndAnswersSFalseWhenAlreadyInitialised)
{
    // The thread running the tests may already be initialised, so all counts are taken relative to
    // this one, and the first result depends on it.
    const long before = ComInitializeDepth();
    EXPECT_EQ(CoInitialize(nullptr), before == 0 ? S_OK : S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(ComInitializeDepth(), before + 2);

    // Both start with values that the thread cannot produce if it works, so a callback that did
    // not run would show.
    long otherThreadDepth = -1;
    HRESULT otherThreadResult = E_FAIL;
    std::thread other([&] {
        otherThreadResult = CoInitialize(nullptr);
        otherThreadDepth = ComInitializeDepth();
        CoUninitialize();
    });
    // The results may be read only after the join; until then the other thread may still be
    // writing them.
    other.join();
    EXPECT_EQ(otherThreadResult, S_OK);
    // One, although this thread stands at least at two: the counts are separate.
    EXPECT_EQ(otherThreadDepth, 1);

    // Each successful CoInitialize needs its own CoUninitialize, also the one that answered
    // S_FALSE.
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(ComInitializeDepth(), before);
}

TEST(CoInitialize, FailuresLeaveTheCountAlone)
{
    ScopedFaults faults;
    const long before = ComInitializeDepth();
    int reserved = 0;
    // The argument is reserved and must be null. Neither failed call here is matched by a
    // CoUninitialize, since neither raised the count.
    EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
    InjectFault(FaultSite::ComInitialize, 0);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    EXPECT_EQ(ComInitializeDepth(), before);
}

TEST(CoUninitialize, WithoutAnInitialisationChangesNothing)
{
    // A new thread is sure to start at zero. On the test's own thread the unmatched call could
    // take away an initialisation made elsewhere.
    std::thread fresh([] {
        CoUninitialize();
        EXPECT_EQ(ComInitializeDepth(), 0);
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << "the unmatched call did not count below zero";
        CoUninitialize();
    });
    fresh.join();
}

} // namespace
