// The module as a COM host sees it: class objects, the factory's references
// and creation rules, and when the module may be unloaded.
#include "orvelle/muxer_version.h"
#include "orvelle/version.h"
#include "platform/dshow_interfaces.h"
#include "platform/native/testing/faults.h"
#include "tests/module/loaded_module.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orvelle::test {
namespace {

// {6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}
constexpr CLSID muxerClass = {0x6B1E4C20, 0x3A7D, 0x4F58, {0x9C, 0x2E, 0x81, 0xD0, 0x4A, 0x7B, 0x5E, 0x93}};
// A class this module does not serve.
constexpr CLSID otherClass = {0x0D1F2E3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
// An interface no object of the module has.
constexpr IID unknownInterface = {0x7A6B5C4D, 0x3E2F, 0x1A0B, {0x9C, 0x8D, 0x7E, 0x6F, 0x5A, 0x4B, 0x3C, 0x2D}};

// An outer object for aggregation: answers IUnknown only and counts what the
// inner object forwards to it. Lives on the test's stack.
class CountingOuter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // Counted before the interface is looked at, so refused queries show up too.
        ++queries;
        if (!IsEqualIID(riid, IID_IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        // A pointer handed out by QueryInterface carries its own reference, which the receiver
        // releases.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Reaching zero deletes nothing, because the object belongs to the stack frame of the test.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    // The 1 stands for the test's own reference, so a balanced exchange with the inner object ends
    // at 1 again.
    long references = 1;
    long queries = 0;
};

class ClassFactoryTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test calls into
    // a module that is not usable.
    void SetUp() override { ASSERT_TRUE(module.Usable()); }

    // Asserts, so call through ASSERT_NO_FATAL_FAILURE.
    void GetFactory(ComPtr<IClassFactory>& factory)
    {
        ASSERT_EQ(module.GetClassObject(muxerClass, IID_IClassFactory, factory.PutVoid()), S_OK);
        ASSERT_TRUE(factory);
    }

    // Members are built in this order and destroyed in reverse, so the fault scope is there before
    // the module is loaded and outlasts its unloading.
    ScopedFaults faults;
    LoadedModule module;
};

TEST_F(ClassFactoryTest, FactoryKeepsTheModuleLoadedUntilItsLastRelease)
{
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
    // A raw pointer, because this test checks the count that each AddRef and Release returns.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(module.GetClassObject(muxerClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "a factory without a filter still counts";

    // Getting 2 here shows that GetClassObject handed over exactly one reference.
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, EveryCallMakesANewFactory)
{
    ComPtr<IClassFactory> first;
    ComPtr<IClassFactory> second;
    ASSERT_NO_FATAL_FAILURE(GetFactory(first));
    ASSERT_NO_FATAL_FAILURE(GetFactory(second));
    // Both factories are still held at this point. Had the first been released, the second could
    // have been given the same address and the comparison would mean nothing.
    EXPECT_NE(first.Get(), second.Get());
}

TEST_F(ClassFactoryTest, FactoryAnswersForIUnknownAndIClassFactoryOnly)
{
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));

    ComPtr<IUnknown> unknown;
    ASSERT_EQ(factory->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    // COM tells objects apart by their IUnknown pointer, and here both interfaces share one
    // address, so the two can be compared directly.
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(factory.Get())) << "one object for both";
    ComPtr<IClassFactory> again;
    ASSERT_EQ(unknown->QueryInterface(IID_IClassFactory, again.PutVoid()), S_OK);
    EXPECT_EQ(again.Get(), factory.Get());

    // Pointing the variable at itself gives it a non-null start, so the null below must have been
    // written by the failed query.
    void* other = &other;
    EXPECT_EQ(factory->QueryInterface(IID_IPersist, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, nullptr), E_POINTER);

    // The queried references go first. Then AddRef returns 2 only if the one held by factory is
    // all that remained, and the Release after it undoes the probe.
    again.Reset();
    unknown.Reset();
    EXPECT_EQ(factory->AddRef(), 2u) << "the queries' references all came back";
    factory->Release();
}

struct ClassObjectCase {
    const char* name;
    const CLSID* classId;
    const IID* riid;
    HRESULT expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name, where it would
// otherwise dump the struct's bytes.
void PrintTo(const ClassObjectCase& c, std::ostream* out)
{
    *out << c.name;
}

class ClassObjectAnswer : public ClassFactoryTest, public testing::WithParamInterface<ClassObjectCase> {};

TEST_P(ClassObjectAnswer, IsThatOfTheCase)
{
    const ClassObjectCase& c = GetParam();
    ComPtr<IUnknown> object;
    EXPECT_EQ(module.GetClassObject(*c.classId, *c.riid, object.PutVoid()), c.expected);
    // The out pointer must be set exactly when the call succeeds.
    EXPECT_EQ(static_cast<bool>(object), SUCCEEDED(c.expected));
    // Released before the question, since a factory still held would make the answer S_FALSE.
    object.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

// The last case is wrong in both class and interface. Its E_NOINTERFACE, rather than
// CLASS_E_CLASSNOTAVAILABLE, pins down which check comes first.
INSTANTIATE_TEST_SUITE_P(
    Module, ClassObjectAnswer,
    testing::Values(ClassObjectCase{"FactoryAsIClassFactory", &muxerClass, &IID_IClassFactory, S_OK},
                    ClassObjectCase{"FactoryAsIUnknown", &muxerClass, &IID_IUnknown, S_OK},
                    ClassObjectCase{"OtherInterfaceOfTheMuxerClass", &muxerClass, &IID_IPersist, E_NOINTERFACE},
                    ClassObjectCase{"UnknownClass", &otherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
                    ClassObjectCase{"InterfaceIsCheckedBeforeTheClass", &otherClass, &IID_IBaseFilter, E_NOINTERFACE}),
    [](const testing::TestParamInfo<ClassObjectCase>& info) { return info.param.name; });

TEST_F(ClassFactoryTest, NullOutPointersAreRefused)
{
    EXPECT_EQ(module.GetClassObject(muxerClass, IID_IClassFactory, nullptr), E_POINTER);
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);
    // With the factory gone, a reference leaked by either refused call would still hold the
    // module.
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, CreatesTheMuxerFilter)
{
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
    ASSERT_TRUE(filter);
    // The factory is released early so that the filter is the only thing left to answer for.
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "the filter alone keeps the module";

    CLSID classId = GUID_NULL;
    EXPECT_EQ(filter->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, muxerClass));
    ComPtr<IMuxerVersion> version;
    ASSERT_EQ(filter->QueryInterface(IID_IMuxerVersion, version.PutVoid()), S_OK);
    WCHAR text[32] = {};
    ASSERT_EQ(version->GetVersionString(text), S_OK);
    // Adjacent literals join, and the u prefix of the empty one makes the whole text UTF-16, to
    // match what the filter wrote.
    EXPECT_EQ(std::u16string(text), u"" ORVELLE_VERSION_TEXT) << "the version the resource carries";

    // The version interface holds a reference on the same filter, so it has to go before the count
    // is probed.
    version.Reset();
    EXPECT_EQ(filter->AddRef(), 2u) << "the caller holds the only reference";
    filter->Release();
    filter.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, InterfaceTheFilterLacksDestroysTheNewFilter)
{
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    // One identifier is made up and the other is a real interface that belongs to pins, so both an
    // unknown and a misplaced request are covered.
    for (const IID* riid : {&unknownInterface, &IID_IPin}) {
        void* object = &object;
        EXPECT_EQ(factory->CreateInstance(nullptr, *riid, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
    }
    // The factory would keep the module loaded by itself, so it must be gone before the answer can
    // tell of a leftover filter.
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK) << "no filter outlived its failed query";
}

TEST_F(ClassFactoryTest, AggregationGivesTheInnerUnknownAndForwardsToTheOuterObject)
{
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    CountingOuter outer;
    IUnknown* inner = nullptr;
    // An aggregated object has to be asked for IUnknown first: this is the inner unknown, with a
    // count of its own, and the outer object keeps it to control the inner one's lifetime.
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.references, 1) << "the inner object holds no reference on its outer object";

    IBaseFilter* filter = nullptr;
    // The inner unknown answers this itself, but the interface it returns counts on the outer
    // object, which goes from 1 to 2.
    ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(outer.references, 2) << "the interface's reference counts on the outer object";
    ComPtr<IUnknown> fromFilter;
    // Asked through the filter interface, the query goes to the outer object, which returns itself
    // and stands at 3 references. The single query counted shows that the one before stayed
    // inside.
    EXPECT_EQ(filter->QueryInterface(IID_IUnknown, fromFilter.PutVoid()), S_OK);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_EQ(fromFilter.Get(), static_cast<IUnknown*>(&outer));
    // These two releases bring the outer count from 3 back to 1.
    fromFilter.Reset();
    filter->Release();
    EXPECT_EQ(outer.references, 1);

    // The inner object goes while its outer object still exists, and the 0 shows that the
    // interface references never touched the inner count.
    EXPECT_EQ(inner->Release(), 0u);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, AggregationAskingForAnotherInterfaceCreatesNothing)
{
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    CountingOuter outer;
    // Taken after the factory was made, so its own allocation is not mistaken for one by
    // CreateInstance.
    const long allocationsBefore = CallsSeen(FaultSite::HeapAlloc);
    void* object = &object;
    // An aggregated creation may ask only for IUnknown, and the refusal has to come before
    // anything is built. Unchanged allocation and query counts prove that.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CallsSeen(FaultSite::HeapAlloc), allocationsBefore) << "no filter was even begun";
    EXPECT_EQ(outer.references, 1);
    EXPECT_EQ(outer.queries, 0);
}

TEST_F(ClassFactoryTest, ServerLockKeepsTheModuleLoadedUntilUnlocked)
{
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    // Locks count for the module and not for the factory they were made through. The count goes to
    // 2 here, and two later factories take it to 1 and then 0.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // Without this release the factory itself would keep the module, and the locks would not be
    // what is tested.
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "locked twice, no object";

    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE) << "still locked once";

    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, UnlockWithoutALockCountsBelowZero)
{
    ComPtr<IClassFactory> factory;
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    // The call succeeds without a matching lock and leaves the count at -1.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK) << "a count below zero is no lock";

    // Back to 0, not up to 1: the unmatched unlock was counted.
    ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, NoMemoryForTheFactory)
{
    // Index 0 fails the first allocation from here on, which is the factory's own. The module was
    // loaded before the fault was set.
    InjectFault(FaultSite::HeapAlloc, 0);
    void* object = &object;
    EXPECT_EQ(module.GetClassObject(muxerClass, IID_IClassFactory, &object), E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

// Each allocation of the filter's creation fails in turn: every attempt gives
// E_OUTOFMEMORY and leaves nothing alive, until one attempt has room for all.
TEST_F(ClassFactoryTest, NoMemoryAtAnyStepOfCreationLeavesNothingAlive)
{
    // A bound on the loop, so that a creation which never succeeds fails the test instead of
    // hanging it.
    constexpr long enoughAllocations = 1000;
    long failedAttempts = 0;
    // If creation took three allocations, attempts 0, 1 and 2 would each fail at a later step and
    // attempt 3 would succeed, ending with failedAttempts at 3.
    for (;; ++failedAttempts) {
        ASSERT_LT(failedAttempts, enoughAllocations);
        ComPtr<IClassFactory> factory;
        ASSERT_NO_FATAL_FAILURE(GetFactory(factory));
        // Set only after the factory exists, so the fault strikes the filter's creation.
        InjectFault(FaultSite::HeapAlloc, failedAttempts);
        ComPtr<IBaseFilter> filter;
        const HRESULT result = factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid());
        // Cleared before anything else runs, so a fault that was not reached can't strike the
        // checks below or the next round's factory.
        ResetFaults();
        if (result == S_OK) {
            // Leaving the loop destroys this round's filter and factory, so the check after the
            // loop can expect an unloadable module.
            break;
        }
        EXPECT_EQ(result, E_OUTOFMEMORY) << "allocation " << failedAttempts << " failing";
        EXPECT_FALSE(filter);
        factory.Reset();
        EXPECT_EQ(module.CanUnloadNow(), S_OK) << "allocation " << failedAttempts << " failing left an object alive";
    }
    // Success on the first attempt would mean that no fault ever struck and the loop had tested
    // nothing.
    EXPECT_GT(failedAttempts, 0) << "creating the filter allocates";
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

} // namespace
} // namespace orvelle::test
