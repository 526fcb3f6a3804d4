/*
 * Checks the lifetime and identity rules of the COM object base with a small Widget on the heap:
 * when the count destroys it, what its queries answer, and where calls go once an outer object
 * aggregates it. A Widget starts with no reference, so a test that makes one directly takes the
 * first through InnerAddRef and must give back all it takes. The fixture's counter shows when the
 * destructor ran, and a FakeUnknown in the outer role records what reaches it. The owning pointer,
 * the enumerators and the live object tally are checked against the same counts.
 */
#include "framework/com_object.h"
#include "framework/forwarding_interface.h"
#include "framework/owned_object.h"
#include "tests/framework/test_filter.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace orvelle::test {
namespace {

inline constexpr CLSID kWidgetClass = {0x5D1C7A02, 0x4E6B, 0x4F3A, {0x9B, 0x10, 0x62, 0xC8, 0x33, 0xA4, 0x7E, 0x15}};

// What a Widget's destructor saw of its own reference count.
struct DestructorProbe {
    // Zero means that the destructor has not run the pair. After it has, the test expects 2 and 1.
    ULONG addRef = 0;
    ULONG release = 0;
};

// The smallest aggregatable object: one secondary interface.
class Widget final : public ComObject, public ForwardingInterface<IPersist> {
public:
    // ComObject is the first base, so it is constructed before the forwarding base is given
    // `this`. The counter is held by reference and must outlive the widget.
    Widget(IUnknown* outer, int& destructions)
        : ComObject(outer), ForwardingInterface<IPersist>(this), destructions(destructions)
    {}
    ~Widget() override
    {
        ++destructions;
        // The members are still alive in the destructor's body, so the inner calls can be made
        // here. The release must not bring the count to zero, or the destructor would be entered a
        // second time.
        if (probe != nullptr) {
            probe->addRef = InnerAddRef();
            probe->release = InnerRelease();
        }
    }

    // The object's own interface is tried first, and the rest goes to the base, which answers
    // IID_IUnknown and refuses what it does not know. A further interface needs its own branch
    // above that call.
    HRESULT InnerQueryInterface(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IPersist)) {
            return HandOutInterface(Persist(), object);
        }
        return ComObject::InnerQueryInterface(iid, object);
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override
    {
        *classId = kWidgetClass;
        return S_OK;
    }

    // Calls made through this pointer go to the owner, which is the outer object when there is
    // one, while the Inner methods act on the widget itself.
    IPersist* Persist() { return this; }

    // When set, the destructor takes and drops a reference on the object.
    DestructorProbe* probe = nullptr;

private:
    int& destructions;
};

class ComObjectTest : public LiveObjectsBalanced {
protected:
    // GoogleTest makes a new fixture for each test, so this starts at 0 every time and outlives
    // the widgets made in the test's body.
    int destructions = 0;
};

TEST_F(ComObjectTest, FirstReferenceIsOneAndItsReleaseDestroysTheObject)
{
    const LONG before = LiveObjectCount();
    auto* widget = new Widget(nullptr, destructions);
    // The object counts as live from its construction, before anyone holds a reference.
    EXPECT_EQ(LiveObjectCount(), before + 1);
    EXPECT_EQ(widget->InnerAddRef(), 1u);
    EXPECT_EQ(widget->InnerRelease(), 0u);
    // After the last release the widget is gone, so only the counter and the live count may be
    // looked at.
    EXPECT_EQ(destructions, 1);
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST_F(ComObjectTest, ReleaseOfOneOfTwoReferencesKeepsTheObject)
{
    auto* widget = new Widget(nullptr, destructions);
    widget->InnerAddRef();
    EXPECT_EQ(widget->InnerAddRef(), 2u);
    EXPECT_EQ(widget->InnerRelease(), 1u);
    EXPECT_EQ(destructions, 0);
    EXPECT_EQ(widget->InnerRelease(), 0u);
    EXPECT_EQ(destructions, 1);
}

TEST_F(ComObjectTest, AddRefAndReleaseInsideTheDestructorDoNotDestroyAgain)
{
    // Lives on the test's stack, so what the destructor wrote can still be read once the widget is
    // gone.
    DestructorProbe probe;
    auto* widget = new Widget(nullptr, destructions);
    widget->probe = &probe;
    widget->InnerAddRef();
    // The outer release still reports 0, although the destructor took and dropped a reference of
    // its own on the way.
    EXPECT_EQ(widget->InnerRelease(), 0u);
    EXPECT_EQ(destructions, 1);
    // The pair ran on a count set back to 1: 1, 2, 1.
    EXPECT_EQ(probe.addRef, 2u);
    EXPECT_EQ(probe.release, 1u);
}

TEST_F(ComObjectTest, QueryInterfaceAnswersTheChainAndRefusesTheRest)
{
    auto* widget = new Widget(nullptr, destructions);
    widget->InnerAddRef();

    void* answer = nullptr;
    ASSERT_EQ(widget->InnerQueryInterface(IID_IUnknown, &answer), S_OK);
    EXPECT_EQ(answer, widget->InnerUnknown());
    // One reference is the test's and one came from the query. The release below brings the count
    // back to 1 for the next step.
    EXPECT_EQ(ReferencesOn(widget->InnerUnknown()), 2);
    widget->InnerRelease();

    ASSERT_EQ(widget->InnerQueryInterface(IID_IPersist, &answer), S_OK);
    EXPECT_EQ(answer, widget->Persist());
    widget->InnerRelease();

    // Starts from a pointer that is not null, so the check below proves that a refused query
    // clears it.
    answer = widget;
    EXPECT_EQ(widget->InnerQueryInterface(IID_IPin, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);

    EXPECT_EQ(widget->InnerQueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(widget->InnerQueryInterface(IID_IPersist, nullptr), E_POINTER);
    // Neither the refused query nor the two with a null out pointer may leave a reference behind.
    EXPECT_EQ(ReferencesOn(widget->InnerUnknown()), 1);
    widget->InnerRelease();
}

TEST_F(ComObjectTest, SecondaryInterfaceCountsOnTheObjectItself)
{
    auto* widget = new Widget(nullptr, destructions);
    widget->InnerAddRef();
    // The count was 1 from InnerAddRef, so an answer of 2 shows that both routes share one count.
    EXPECT_EQ(widget->Persist()->AddRef(), 2u);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(widget->Persist()->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    EXPECT_EQ(unknown.Get(), widget->InnerUnknown());
    // The query raised the count to 3. This has to drop it to 2 first, or the releases below would
    // answer 2 and 1 and the widget would live on.
    unknown.Reset();
    EXPECT_EQ(widget->Persist()->Release(), 1u);
    EXPECT_EQ(widget->Persist()->Release(), 0u);
    EXPECT_EQ(destructions, 1);
}

TEST_F(ComObjectTest, AggregatedObjectForwardsToTheOuterButAnswersItsInnerUnknown)
{
    FakeUnknown outer;
    auto* widget = new Widget(&outer, destructions);
    widget->InnerAddRef();
    EXPECT_EQ(widget->Owner(), &outer);

    void* answer = nullptr;
    // The refusal comes from the outer object, which does not know IID_IPin. Its counter and last
    // IID prove that the call went there.
    EXPECT_EQ(widget->Persist()->QueryInterface(IID_IPin, &answer), E_NOINTERFACE);
    EXPECT_EQ(outer.queries, 1);
    EXPECT_TRUE(IsEqualIID(outer.lastQueried, IID_IPin));

    widget->Persist()->AddRef();
    EXPECT_EQ(outer.References(), 1);
    widget->Persist()->Release();
    EXPECT_EQ(outer.References(), 0);

    // The inner unknown is not forwarded: the reference lands on the widget (1 to 2) and the outer
    // stays at 0. That is why the two inner releases below answer 1 and 0.
    ASSERT_EQ(widget->InnerQueryInterface(IID_IUnknown, &answer), S_OK);
    EXPECT_EQ(answer, widget->InnerUnknown());
    EXPECT_EQ(outer.References(), 0);
    EXPECT_EQ(widget->InnerRelease(), 1u);
    EXPECT_EQ(widget->InnerRelease(), 0u);
    EXPECT_EQ(destructions, 1);
}

TEST_F(ComObjectTest, HandOutInterfaceRefusesANullOutPointerWithoutAReference)
{
    FakeUnknown object;
    EXPECT_EQ(HandOutInterface(&object, nullptr), E_POINTER);
    EXPECT_EQ(object.References(), 0);
    void* answer = nullptr;
    EXPECT_EQ(HandOutInterface(&object, &answer), S_OK);
    EXPECT_EQ(answer, &object);
    EXPECT_EQ(object.References(), 1);
    // The fake lives on the stack, so this only balances the count and destroys nothing.
    object.Release();
}

TEST_F(ComObjectTest, OwnedObjectHoldsTheFirstReferenceUntilItLetsGo)
{
    OwnedObject<Widget> widget(new Widget(nullptr, destructions));
    EXPECT_EQ(ReferencesOn(widget->InnerUnknown()), 1);
    IPersist* kept = widget->Persist();
    // The count goes from 1 to 2. Reset gives back the owner's reference and leaves 1, so the
    // widget survives until `kept` is released.
    kept->AddRef();
    widget.Reset();
    EXPECT_FALSE(widget);
    EXPECT_EQ(destructions, 0) << "another reference was taken meanwhile";
    EXPECT_EQ(kept->Release(), 0u);
    EXPECT_EQ(destructions, 1);

    {
        const OwnedObject<Widget> scoped(new Widget(nullptr, destructions));
        // An owner of nothing must be testable as false and must release nothing when it leaves
        // the scope.
        const OwnedObject<Widget> nothing(nullptr);
        EXPECT_FALSE(nothing);
    }
    EXPECT_EQ(destructions, 2);
}

// The enumerators start at 0 references, as every object of the module does:
// each way of making one hands its caller the only reference.
TEST_F(ComObjectTest, EnumeratorsReachTheirCallerWithItsReferenceOnly)
{
    // Declared before the enumerators, so it is destroyed after them, and they hold references on
    // it.
    OwnedFilter filter{nullptr, 1};
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
    ComPtr<IEnumPins> pinsCopy;
    ASSERT_EQ(pins->Clone(pinsCopy.Put()), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(filter->Pin(0).EnumMediaTypes(types.Put()), S_OK);
    ComPtr<IEnumMediaTypes> typesCopy;
    ASSERT_EQ(types->Clone(typesCopy.Put()), S_OK);
    for (IUnknown* made : std::initializer_list<IUnknown*>{pins.Get(), pinsCopy.Get(), types.Get(), typesCopy.Get()}) {
        EXPECT_EQ(ReferencesOn(made), 1);
    }
    // Each of the four enumerators, clones included, keeps the filter alive: 1 + 4 = 5.
    EXPECT_EQ(ReferencesOn(filter.Base()), 5) << "the creator's and one for each enumerator";
    for (ComPtr<IEnumPins>* made : {&pins, &pinsCopy}) {
        // Detach takes the pointer out of the ComPtr, so its destructor does not release a second
        // time. The answer 0 shows that the caller held the only reference.
        EXPECT_EQ(made->Detach()->Release(), 0u);
    }
    for (ComPtr<IEnumMediaTypes>* made : {&types, &typesCopy}) {
        EXPECT_EQ(made->Detach()->Release(), 0u);
    }
    EXPECT_EQ(ReferencesOn(filter.Base()), 1) << "every enumerator went with its one release";
}

TEST_F(ComObjectTest, TallyCountsItsOwner)
{
    const LONG before = LiveObjectCount();
    {
        // The tally counts as one live object for as long as it exists, so the inner scope is
        // needed to see the count fall again.
        LiveObjectTally factory;
        EXPECT_EQ(LiveObjectCount(), before + 1);
    }
    EXPECT_EQ(LiveObjectCount(), before);
}

} // namespace
} // namespace orvelle::test
