// The ring the entries' blocks are carved from: blocks given back in the
// order they were taken keep the whole region in use, a block kept long
// holds up the room behind it until it goes, and blocks never overlap, also
// with one thread taking and another giving back.
#include "core/entry_block_ring.h"
#include "core/entry_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using orvelle::EntryBlockRing;

constexpr std::size_t RingBytes = 64 * 1024;

bool Inside(const void* block, std::size_t bytes, const BYTE* first, std::size_t span)
{
    const auto* start = static_cast<const BYTE*>(block);
    return start >= first && start + bytes <= first + span;
}

TEST(EntryBlockRing, BlocksGivenBackInOrderKeepTheRegionInUse)
{
    EntryBlockRing ring(RingBytes);
    std::deque<void*> out;
    const BYTE* lowest = nullptr;
    // Sizes that do not divide the region, so the blocks wrap at every place.
    for (std::size_t round = 0; round < 2000; ++round) {
        const std::size_t bytes = 1000 + (round * 7919) % 9000;
        void* block = ring.Take(bytes);
        ASSERT_NE(block, nullptr) << round;
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        if (lowest == nullptr || static_cast<const BYTE*>(block) < lowest) {
            lowest = static_cast<const BYTE*>(block);
        }
        std::memset(block, static_cast<int>(round), bytes);
        out.push_back(block);
        if (out.size() > 4) {
            ring.Give(out.front());
            out.pop_front();
        }
    }
    for (void* block : out) {
        EXPECT_TRUE(Inside(block, 1, lowest, RingBytes));
        ring.Give(block);
    }
    EXPECT_EQ(ring.BlocksOut(), 0u);
}

TEST(EntryBlockRing, ABlockKeptLongHoldsUpTheRoomUntilItGoes)
{
    EntryBlockRing ring(RingBytes);
    void* kept = ring.Take(1000);
    ASSERT_NE(kept, nullptr);
    std::vector<void*> later;
    while (void* block = ring.Take(4000)) {
        later.push_back(block);
    }
    ASSERT_GT(later.size(), 10u);
    // Every block after the kept one goes back, out of order: none of their
    // room can be had past the kept block.
    for (auto block = later.rbegin(); block != later.rend(); ++block) {
        ring.Give(*block);
    }
    EXPECT_EQ(ring.Take(RingBytes / 4), nullptr);
    ring.Give(kept);
    void* again = ring.Take(RingBytes / 4);
    EXPECT_NE(again, nullptr);
    ring.Give(again);
}

TEST(EntryBlockRing, ABlockLargerThanAQuarterOfTheRegionIsNotTaken)
{
    EntryBlockRing ring(RingBytes);
    EXPECT_EQ(ring.Take(RingBytes / 4 + 1), nullptr);
    EXPECT_EQ(ring.BlocksOut(), 0u);
}

TEST(EntryBlockRing, EntriesComeFromTheRingWhileItHasRoomAndFromTheHeapAfter)
{
    EntryBlockRing ring(RingBytes);
    std::vector<orvelle::EntryData> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back(orvelle::AllocateEntryData(4000, &ring));
        ASSERT_NE(entries.back(), nullptr);
    }
    EXPECT_LT(ring.BlocksOut(), entries.size());
    EXPECT_GT(ring.BlocksOut(), 10u);
    entries.clear();
    EXPECT_EQ(ring.BlocksOut(), 0u);
}

// A producer takes blocks and fills them; a consumer checks and gives them
// back in the order they came, as the queue's writer does.
TEST(EntryBlockRing, BlocksTakenOnOneThreadAndGivenBackOnAnotherNeverOverlap)
{
    EntryBlockRing ring(RingBytes);
    constexpr int Blocks = 20000;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<void*, std::size_t>> handed;
    int mismatches = 0;
    std::thread consumer([&] {
        for (int received = 0; received < Blocks; ++received) {
            std::unique_lock guard(lock);
            changed.wait(guard, [&] { return !handed.empty(); });
            const auto [block, bytes] = handed.front();
            handed.pop_front();
            guard.unlock();
            const auto* filled = static_cast<const BYTE*>(block);
            for (std::size_t i = 0; i < bytes; ++i) {
                if (filled[i] != static_cast<BYTE>(bytes)) {
                    ++mismatches;
                    break;
                }
            }
            ring.Give(block);
        }
    });
    for (int taken = 0; taken < Blocks;) {
        const std::size_t bytes = 100 + (static_cast<std::size_t>(taken) * 131) % 3000;
        void* block = ring.Take(bytes);
        if (block == nullptr) {
            std::this_thread::yield();
            continue;
        }
        std::memset(block, static_cast<int>(static_cast<BYTE>(bytes)), bytes);
        {
            std::lock_guard guard(lock);
            handed.emplace_back(block, bytes);
        }
        changed.notify_one();
        ++taken;
    }
    consumer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(ring.BlocksOut(), 0u);
}

} // namespace
