// The module as a COM host uses it, with every allocation, object creation,
// registry write, mapper call and COM initialisation failing in turn: a
// clean pass is counted first, then repeated once for each call k with call
// k failing. Creation answers E_OUTOFMEMORY or gives a whole filter, and
// leaves nothing alive; registration answers the failure, and a clean
// unregistration afterwards removes every trace.
#include "platform/dshow_interfaces.h"
#include "platform/native/testing/classes.h"
#include "platform/native/testing/faults.h"
#include "platform/native/testing/mappers.h"
#include "platform/native/testing/registry.h"
#include "platform/registry.h"
#include "tests/module/loaded_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>

namespace orvelle::test {
namespace {

// {6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}
constexpr CLSID MuxerClass = {0x6B1E4C20, 0x3A7D, 0x4F58, {0x9C, 0x2E, 0x81, 0xD0, 0x4A, 0x7B, 0x5E, 0x93}};
const std::u16string ClassKey = u"CLSID\\{6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}";

struct SiteCase {
    const char* name;
    FaultSite site;
};

std::string NameOf(const testing::TestParamInfo<SiteCase>& info)
{
    return info.param.name;
}

// What a host does first with a new filter: make it, name its output, read
// the name back, look at its pins.
HRESULT CreateAndUseAFilter(const LoadedModule& module)
{
    ComPtr<IClassFactory> factory;
    if (const HRESULT got = module.GetClassObject(MuxerClass, IID_IClassFactory, factory.PutVoid()); FAILED(got)) {
        return factory ? E_UNEXPECTED : got;
    }
    ComPtr<IBaseFilter> filter;
    if (const HRESULT created = factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid()); FAILED(created)) {
        return filter ? E_UNEXPECTED : created;
    }
    ComPtr<IFileSinkFilter> sink;
    if (FAILED(filter->QueryInterface(IID_IFileSinkFilter, sink.PutVoid())) ||
        sink->SetFileName(OLESTR("capture.mp4"), nullptr) != S_OK) {
        return E_UNEXPECTED;
    }
    LPOLESTR name = nullptr;
    if (const HRESULT read = sink->GetCurFile(&name, nullptr); FAILED(read)) {
        return name == nullptr ? read : E_UNEXPECTED;
    }
    CoTaskMemFree(name);
    // A filter that was made at all has both pins, found by their names.
    for (const LPCWSTR pinName : {OLESTR("Input Pin 1"), OLESTR("Input Pin 2")}) {
        ComPtr<IPin> pin;
        if (filter->FindPin(pinName, pin.Put()) != S_OK) {
            return E_UNEXPECTED;
        }
    }
    ComPtr<IEnumPins> pins;
    if (const HRESULT enumerated = filter->EnumPins(pins.Put()); FAILED(enumerated)) {
        return pins ? E_UNEXPECTED : enumerated;
    }
    return S_OK;
}

class ModuleCreationFaults : public testing::TestWithParam<SiteCase> {
protected:
    ScopedFaults faults;
    LoadedModule module;
};

TEST_P(ModuleCreationFaults, AnswerOutOfMemoryOrGiveAWholeFilterAndLeaveNothingAlive)
{
    ASSERT_TRUE(module.Usable());
    const FaultSite site = GetParam().site;
    const long blocksAtStart = HeapBlocksInUse();
    ResetFaults();
    ASSERT_EQ(CreateAndUseAFilter(module), S_OK);
    const long calls = CallsSeen(site);
    EXPECT_EQ(module.CanUnloadNow(), S_OK);
    std::cout << GetParam().name << ": " << calls << " calls to make and use a filter, each made to fail in turn\n";

    for (long failing = 0; failing < calls; ++failing) {
        ResetFaults();
        InjectFault(site, failing);
        const HRESULT answer = CreateAndUseAFilter(module);
        ResetFaults();
        EXPECT_TRUE(answer == S_OK || answer == E_OUTOFMEMORY) << "call " << failing << ": " << std::hex << answer;
        EXPECT_EQ(module.CanUnloadNow(), S_OK) << "call " << failing << " failing left an object alive";
        EXPECT_EQ(HeapBlocksInUse(), blocksAtStart) << "call " << failing;
        EXPECT_EQ(CreateAndUseAFilter(module), S_OK) << "once memory is back, after call " << failing;
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, ModuleCreationFaults,
                         testing::Values(SiteCase{"HeapAlloc", FaultSite::HeapAlloc},
                                         SiteCase{"TaskMemAlloc", FaultSite::TaskMemAlloc}),
                         NameOf);

class RegistrationFaults : public testing::TestWithParam<SiteCase> {
protected:
    // Nothing of the filter is known to the system: no class key, no mapper entry.
    static bool NoTrace() { return !RegistryKeyExists(ClassKey) && RegisteredFilters().empty(); }

    // The thread's COM initialisation, the key handles and the runtime's
    // objects are as they were.
    static void ExpectNothingHeld(long failing)
    {
        EXPECT_EQ(OpenRegistryHandles(), 0) << "call " << failing;
        EXPECT_EQ(ComInitializeDepth(), 0) << "call " << failing;
        EXPECT_EQ(LiveRuntimeObjects(), 0) << "call " << failing;
    }

    ScopedRegistry registry;
    ScopedMapperRegistrations mappers;
    ScopedFaults faults;
    LoadedModule module;
};

TEST_P(RegistrationFaults, RegisteringAnswersTheFailureAndUnregisteringThenRemovesEverything)
{
    ASSERT_TRUE(module.Usable());
    const FaultSite site = GetParam().site;
    ResetFaults();
    ASSERT_EQ(module.RegisterServer(), S_OK);
    const long calls = CallsSeen(site);
    ASSERT_EQ(module.UnregisterServer(), S_OK);
    ASSERT_TRUE(NoTrace());
    std::cout << GetParam().name << ": " << calls << " calls to register, each made to fail in turn\n";

    for (long failing = 0; failing < calls; ++failing) {
        ResetFaults();
        InjectFault(site, failing);
        const HRESULT registered = module.RegisterServer();
        ResetFaults();
        ExpectNothingHeld(failing);
        if (SUCCEEDED(registered)) {
            // The failure was one that registration may ride out, such as
            // the newer mapper missing: the registration must be whole.
            EXPECT_EQ(registered, S_OK) << "call " << failing;
            EXPECT_EQ(RegistryString(ClassKey), u"Orvelle MP4 Muxer") << "call " << failing;
            EXPECT_EQ(RegisteredFilters().size(), 1u) << "call " << failing;
        }
        EXPECT_EQ(module.UnregisterServer(), S_OK) << "call " << failing;
        EXPECT_TRUE(NoTrace()) << "call " << failing;
        ExpectNothingHeld(failing);
    }
}

TEST_P(RegistrationFaults, UnregisteringAnswersTheFailureAndAgainRemovesEverything)
{
    ASSERT_TRUE(module.Usable());
    const FaultSite site = GetParam().site;
    ASSERT_EQ(module.RegisterServer(), S_OK);
    ResetFaults();
    ASSERT_EQ(module.UnregisterServer(), S_OK);
    const long calls = CallsSeen(site);
    std::cout << GetParam().name << ": " << calls << " calls to unregister, each made to fail in turn\n";

    for (long failing = 0; failing < calls; ++failing) {
        ASSERT_EQ(module.RegisterServer(), S_OK);
        ResetFaults();
        InjectFault(site, failing);
        const HRESULT unregistered = module.UnregisterServer();
        ResetFaults();
        ExpectNothingHeld(failing);
        if (unregistered == S_OK) {
            EXPECT_TRUE(NoTrace()) << "call " << failing << " failing left a trace that was reported as removed";
        }
        EXPECT_EQ(module.UnregisterServer(), S_OK) << "call " << failing;
        EXPECT_TRUE(NoTrace()) << "call " << failing;
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, RegistrationFaults,
                         testing::Values(SiteCase{"HeapAlloc", FaultSite::HeapAlloc},
                                         SiteCase{"TaskMemAlloc", FaultSite::TaskMemAlloc},
                                         SiteCase{"CreateInstance", FaultSite::CreateInstance},
                                         SiteCase{"RegistryWrite", FaultSite::RegistryWrite},
                                         SiteCase{"MapperCall", FaultSite::MapperCall},
                                         SiteCase{"ComInitialize", FaultSite::ComInitialize}),
                         NameOf);

} // namespace
} // namespace orvelle::test
