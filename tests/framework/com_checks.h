// Checks shared by the suites that drive COM objects: the references an
// object holds, and that a test leaves no live object behind.
#pragma once

#include "framework/live_objects.h"
#include "platform/com.h"

#include <gtest/gtest.h>

namespace orvelle::test {

// The references an object holds now, read through an AddRef/Release pair.
inline LONG ReferencesOn(IUnknown* object)
{
    object->AddRef();
    return static_cast<LONG>(object->Release());
}

// Every test ends with as many live COM objects as it began with. Checked
// when the fixture goes, after the derived fixtures' members are gone.
class LiveObjectsBalanced : public ::testing::Test {
protected:
    ~LiveObjectsBalanced() override { EXPECT_EQ(LiveObjectCount(), liveAtStart); }

private:
    LONG liveAtStart = LiveObjectCount();
};

} // namespace orvelle::test
