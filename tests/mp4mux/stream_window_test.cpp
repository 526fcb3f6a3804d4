/*
 * Checks the window that lets a parser look at a span of a byte source without holding the whole
 * stream. A caller asks for bytes with Require, reads them through Data and gives up those before
 * an offset with Release, which makes room for later ones. The tests slide this cycle over
 * patterned streams, with reads of several sizes, and check the bytes, the capacity and the end of
 * the stream. The others cover the size limit, a failing source and failing allocations, each of
 * which Require reports with its own result.
 */
#include "tools/mp4mux/stream_window.h"

#include "platform/native/testing/faults.h"
#include "tests/core/h264/bitstream_builder.h"

#include <gtest/gtest.h>

#include <tuple>

namespace orvelle::test {
namespace {

// i * 7 alone would repeat every 256 bytes and hide a window misplaced by that much. The i / 251
// term shifts the pattern: byte 0 is 0, byte 256 is 1.
Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) % 256);
    }
    return bytes;
}

// Reads the first `failAfter` bytes, then fails.
class FailingSource final : public ByteSource {
public:
    explicit FailingSource(size_t failAfter) : left(failAfter) {}
    std::optional<size_t> Read(std::span<uint8_t> destination) override
    {
        if (left == 0) {
            return std::nullopt;
        }
        // Hands out what is left even if more was asked for, so the failure comes on the call
        // after the last good byte.
        const size_t count = std::min(left, destination.size());
        std::fill_n(destination.begin(), count, uint8_t{0xEE});
        left -= count;
        return count;
    }

private:
    size_t left;
};

// chunk bytes per Read, kept bytes per step
class SlidingWindow : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(SlidingWindow, HoldsEveryByteFromTheReleasedOffsetWithinTheMaximum)
{
    const auto [chunk, kept] = GetParam();
    const Bytes stream = Pattern(20000);
    MemoryByteSource source(stream, chunk);
    StreamWindow window(source, {64, 1024});
    uint64_t offset = 0;
    // With one byte kept, a step of 97 is longer than the first block of 64, so Release can move
    // past bytes that have not been read yet.
    for (; offset + kept <= stream.size(); offset += 97) {
        window.Release(offset);
        ASSERT_EQ(window.Require(offset, kept), WindowFill::Ready) << "offset " << offset;
        ASSERT_TRUE(std::equal(stream.begin() + static_cast<ptrdiff_t>(offset),
                               stream.begin() + static_cast<ptrdiff_t>(offset + kept), window.Data(offset)))
            << "offset " << offset;
        ASSERT_LE(window.Capacity(), 1024u);
    }
    // The loop stops where the span first overruns the stream. With one byte kept that offset is
    // 207 * 97 = 20079, beyond the stream itself, and End must still say 20000.
    window.Release(offset);
    EXPECT_EQ(window.Require(offset, kept), WindowFill::EndOfStream);
    EXPECT_EQ(window.End(), stream.size());
    EXPECT_TRUE(window.AtEndOfStream());
}

// SIZE_MAX puts no limit on a read. A span of 1024 needs the whole maximum, so nothing may be held
// beyond it.
INSTANTIATE_TEST_SUITE_P(ChunksAndSpans, SlidingWindow,
                         ::testing::Combine(::testing::Values(size_t{1}, size_t{13}, SIZE_MAX),
                                            ::testing::Values(size_t{1}, size_t{40}, size_t{500}, size_t{1024})));

TEST(StreamWindow, StaysAtItsFirstSizeWhenTheCallerKeepsLittle)
{
    const Bytes stream = Pattern(1 << 20);
    MemoryByteSource source(stream);
    StreamWindow window(source, {4096, 1 << 20});
    // Released space has to be used again: growing would be allowed up to 1 MiB, but 100 bytes at
    // a time never need it.
    for (uint64_t offset = 0; offset + 100 <= stream.size(); offset += 100) {
        ASSERT_EQ(window.Require(offset, 100), WindowFill::Ready);
        window.Release(offset);
    }
    EXPECT_EQ(window.Capacity(), 4096u);
}

TEST(StreamWindow, RefusesToHoldMoreThanTheMaximum)
{
    const Bytes stream = Pattern(5000);
    MemoryByteSource source(stream, 100);
    StreamWindow window(source, {64, 1024});
    EXPECT_EQ(window.Require(0, 1024), WindowFill::Ready);
    EXPECT_EQ(window.Require(0, 1025), WindowFill::TooLarge);
    // The limit is on the span held, not on the offset: with byte 0 released, bytes 1 to 1024 fit.
    window.Release(1);
    EXPECT_EQ(window.Require(1, 1024), WindowFill::Ready);
    EXPECT_EQ(*window.Data(1024), stream[1024]);
}

TEST(StreamWindow, ReportsAFailedRead)
{
    FailingSource source(100);
    StreamWindow window(source, {64, 1024});
    EXPECT_EQ(window.Require(0, 50), WindowFill::Ready);
    EXPECT_EQ(window.Require(0, 200), WindowFill::ReadFailed);
    // The 100 bytes read before the failure still count.
    EXPECT_EQ(window.End(), 100u);
}

TEST(StreamWindow, ReportsMemoryThatCannotBeHad)
{
    const Bytes stream = Pattern(5000);
    ScopedFaults faults;
    {
        MemoryByteSource source(stream);
        StreamWindow window(source, {64, 1024});
        InjectFault(FaultSite::HeapAlloc, 0);
        EXPECT_EQ(window.Require(0, 10), WindowFill::OutOfMemory);
    }
    {
        MemoryByteSource source(stream);
        StreamWindow window(source, {64, 1024});
        InjectFault(FaultSite::HeapAlloc, 1); // the first block, not the larger one
        EXPECT_EQ(window.Require(0, 500), WindowFill::OutOfMemory);
        // The failed growth leaves the window with its first block.
        EXPECT_EQ(window.Capacity(), 64u);
    }
}

} // namespace
} // namespace orvelle::test
