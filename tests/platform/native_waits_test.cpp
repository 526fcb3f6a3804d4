// What the native build's waits do where the system leaves the answer open
// (Wine answers otherwise): a handle closed while a thread waits on it, a
// handle that names nothing, one object named twice in a wait.
#include "platform/hresult.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(NativeWaits, AHandleClosedDuringAWaitLeavesTheWaitToItsTimeout)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::thread waiter([event] { EXPECT_EQ(WaitForSingleObject(event, 100), WAIT_TIMEOUT); });
    Sleep(20);
    ASSERT_TRUE(CloseHandle(event));
    waiter.join();
    EXPECT_FALSE(SetEvent(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(NativeWaits, AHandleThatNamesNothingFails)
{
    int notAnObject = 0;
    EXPECT_EQ(WaitForSingleObject(&notAnObject, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(&notAnObject));
    EXPECT_FALSE(CloseHandle(&notAnObject));
}

TEST(NativeWaits, AWaitForAllThatNamesOneObjectTwiceFails)
{
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    const HANDLE twice[] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "any of one object, named twice";
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(event);
}

} // namespace
