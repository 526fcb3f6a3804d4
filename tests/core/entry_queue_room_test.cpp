// The queue's bound: a producer past the cap waits until the writer has
// taken the queue down to the resume mark, unless none of its own track's
// records are queued; a release or the queue's emptying lets it go at once.
#include "core/entry_queue.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using orvelle::AllocateEntryData;
using orvelle::CriticalSection;
using orvelle::EntryKind;
using orvelle::EntryQueue;
using orvelle::MuxEntry;
using orvelle::QueueLimits;
using orvelle::ScopedLock;

constexpr QueueLimits Limits{.capBytes = 100, .resumeBytes = 50};

MuxEntry MakeEntry(EntryKind kind, std::uint32_t size)
{
    MuxEntry entry{.kind = kind, .size = size};
    entry.data = AllocateEntryData(size);
    return entry;
}

// A queue with its lock, and a producer of one kind that waits for room on a
// thread of its own.
class QueueRoom : public testing::Test {
protected:
    ~QueueRoom() override
    {
        // A producer that a failed check left waiting.
        if (waiter.joinable()) {
            {
                ScopedLock guard(lock);
                queue.ReleaseWaiters();
            }
            waiter.join();
        }
    }

    void Push(EntryKind kind, std::uint32_t size)
    {
        ScopedLock guard(lock);
        queue.Push(MakeEntry(kind, size));
    }
    void Pop()
    {
        ScopedLock guard(lock);
        queue.PopFront();
    }
    void StartWaiting(EntryKind kind)
    {
        waiter = std::thread([this, kind] {
            ScopedLock guard(lock);
            queue.WaitForRoom(kind, lock.Native(), [this] { return wanted.load(); });
            returned = true;
        });
    }
    // Whether the producer is still waiting once it has had time to go on.
    bool StillWaiting()
    {
        for (int waited = 0; !returned && waited < 30; ++waited) {
            Sleep(1);
        }
        return !returned;
    }
    // Whether it goes on within the bound.
    bool WentOn()
    {
        for (int waited = 0; !returned && waited < 60000; ++waited) {
            Sleep(1);
        }
        if (returned) {
            waiter.join();
        }
        return returned;
    }
    std::size_t Waiting()
    {
        ScopedLock guard(lock);
        return queue.WaitingProducers();
    }
    void AwaitWaiting()
    {
        for (int waited = 0; Waiting() == 0 && waited < 60000; ++waited) {
            Sleep(1);
        }
        ASSERT_EQ(Waiting(), 1u);
    }

    CriticalSection lock;
    EntryQueue queue{Limits};
    std::atomic<bool> wanted{true};
    std::atomic<bool> returned{false};
    std::thread waiter;
};

TEST_F(QueueRoom, AtOrBelowTheCapNobodyWaits)
{
    Push(EntryKind::Video, 100);
    StartWaiting(EntryKind::Video);
    EXPECT_TRUE(WentOn());
}

TEST_F(QueueRoom, PastTheCapTheProducerWaitsForTheResumeMark)
{
    for (int entry = 0; entry < 3; ++entry) {
        Push(EntryKind::Video, 40);
    }
    StartWaiting(EntryKind::Video);
    AwaitWaiting();
    Pop();
    EXPECT_TRUE(StillWaiting()) << "80 bytes are below the cap but above the resume mark";
    Pop();
    EXPECT_TRUE(WentOn());
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(QueueRoom, AProducerWithNoneOfItsTrackQueuedDoesNotWait)
{
    Push(EntryKind::Video, 120);
    StartWaiting(EntryKind::Audio);
    EXPECT_TRUE(WentOn());
}

TEST_F(QueueRoom, AProducerWaitsNoLongerOnceItsTrackHasBeenTaken)
{
    Push(EntryKind::Audio, 10);
    Push(EntryKind::Video, 120);
    StartWaiting(EntryKind::Audio);
    AwaitWaiting();
    Pop();
    EXPECT_TRUE(WentOn()) << "the writer waits for audio now, with 120 bytes of video queued";
}

TEST_F(QueueRoom, AReleaseOrATakeAllLetsAWaitingProducerGo)
{
    const std::function<void(EntryQueue&)> letGoes[] = {
        [](EntryQueue& queue) { queue.ReleaseWaiters(); },
        [](EntryQueue& queue) { EntryQueue taken = queue.TakeAll(); },
    };
    for (const auto& letGo : letGoes) {
        returned = false;
        Push(EntryKind::Video, 120);
        StartWaiting(EntryKind::Video);
        AwaitWaiting();
        {
            ScopedLock guard(lock);
            letGo(queue);
        }
        EXPECT_TRUE(WentOn());
        ScopedLock guard(lock);
        queue.DiscardAll();
    }
}

TEST_F(QueueRoom, AWaitThatIsNoLongerWantedDoesNotBegin)
{
    Push(EntryKind::Video, 120);
    wanted = false;
    StartWaiting(EntryKind::Video);
    EXPECT_TRUE(WentOn());
}

} // namespace
