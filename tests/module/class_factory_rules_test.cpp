// The class factory's rules for what a create function gives back, over a
// table row of the test's own: the factory hands out only a whole object, and
// whatever it does not hand out is gone again.
#include "framework/com_object.h"
#include "framework/forwarding_interface.h"
#include "module/class_factory.h"
#include "platform/dshow_interfaces.h"
#include "tests/framework/com_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// A small real object for the factory to hand out. It offers IPersist besides what ComObject
// answers, and its lifetime shows in the live object count.
class Gadget final : public ComObject, public ForwardingInterface<IPersist> {
public:
    explicit Gadget(IUnknown* outer) : ComObject(outer), ForwardingInterface<IPersist>(this) {}

    // Anything but IPersist goes to the base class, which is how the case asking for IID_IPin
    // comes to E_NOINTERFACE.
    HRESULT InnerQueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IPersist)) {
            return HandOutInterface(static_cast<IPersist*>(this), object);
        }
        return ComObject::InnerQueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override
    {
        *classId = GUID_NULL;
        return S_OK;
    }
};

// What the row's create function does next.
struct Answer {
    // The two fields are independent so that a case can contradict itself, with an object beside a
    // failure or none beside S_OK.
    bool makesAnObject;
    HRESULT result;
};
// The create function's signature has no room for a test's data, so the answer waits here and must
// be set before CreateInstance is called.
Answer planned{};

ComObject* CreatePlanned(IUnknown* outer, HRESULT* result)
{
    *result = planned.result;
    // An object may be returned along with a failed result, and then it is the factory that has to
    // destroy it.
    return planned.makesAnObject ? new Gadget(outer) : nullptr;
}

constexpr CLSID gadgetClass = {0x3C5E7A91, 0x2B4D, 0x4F6E, {0x81, 0x93, 0xA5, 0xB7, 0xC9, 0xD1, 0xE3, 0xF5}};
constexpr FactoryTableEntry gadgetRow = {OLESTR("Gadget"), &gadgetClass, &CreatePlanned, nullptr, nullptr};

struct CreationCase {
    const char* name;
    Answer answer;
    const IID* asked;
    HRESULT expected;
};

class FactoryCreation : public LiveObjectsBalanced, public testing::WithParamInterface<CreationCase> {};

TEST_P(FactoryCreation, HandsOutOnlyAWholeObjectAndKeepsNothingElse)
{
    const CreationCase& c = GetParam();
    const ComPtr<IClassFactory> factory(new FilterClassFactory(gadgetRow));
    EXPECT_EQ(ReferencesOn(factory.Get()), 1) << "made with none, the creator's is its first";
    planned = c.answer;
    // Counted once the factory exists, so the factory is in both sides of the later comparisons.
    const LONG live = LiveObjectCount();
    // The pointer starts out non-null, so finding null after a failure proves that the factory
    // cleared it.
    void* object = &object;
    EXPECT_EQ(factory->CreateInstance(nullptr, *c.asked, &object), c.expected);
    if (FAILED(c.expected)) {
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(LiveObjectCount(), live);
        return;
    }
    ASSERT_NE(object, nullptr);
    // Release returns what is left, so 0 means there was one reference and the gadget is now
    // destroyed.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u) << "the caller holds the only reference";
    EXPECT_EQ(LiveObjectCount(), live);
}

// A failed result reaches the caller unchanged. A missing object reported with S_OK becomes
// E_OUTOFMEMORY, so success never comes with a null pointer.
INSTANTIATE_TEST_SUITE_P(
    CreateFunctionAnswers, FactoryCreation,
    testing::Values(CreationCase{"WholeObject", {true, S_OK}, &IID_IPersist, S_OK},
                    CreationCase{"NothingWithItsFailure", {false, E_UNEXPECTED}, &IID_IPersist, E_UNEXPECTED},
                    CreationCase{"NothingWithoutAFailure", {false, S_OK}, &IID_IPersist, E_OUTOFMEMORY},
                    CreationCase{"HalfMadeObjectWithItsFailure", {true, E_OUTOFMEMORY}, &IID_IPersist, E_OUTOFMEMORY},
                    CreationCase{"ObjectWithoutTheInterface", {true, S_OK}, &IID_IPin, E_NOINTERFACE}),
    [](const testing::TestParamInfo<CreationCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
