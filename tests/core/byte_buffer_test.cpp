/*
 * Checks that ByteBuffer appends in order, takes over a large block and ends up empty after
 * Clear().
 */
#include "core/byte_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvelle::ByteBuffer;

std::vector<BYTE> Contents(const ByteBuffer& buffer)
{
    return {buffer.View().begin(), buffer.View().end()};
}

TEST(ByteBuffer, AppendsAndAssignsBytes)
{
    ByteBuffer buffer;
    const BYTE head[] = {0xAA};
    const BYTE unit[] = {0x65, 0x01, 0x02};
    ASSERT_TRUE(buffer.Append(head));
    ASSERT_TRUE(buffer.Append(unit));
    EXPECT_EQ(Contents(buffer), (std::vector<BYTE>{0xAA, 0x65, 0x01, 0x02}));

    std::vector<BYTE> large(0x012345, 0x77);
    // The buffer still holds four bytes, so equality with large shows that Assign replaces the
    // contents.
    ASSERT_TRUE(buffer.Assign(large));
    EXPECT_EQ(Contents(buffer), large);
    buffer.Clear();
    EXPECT_TRUE(buffer.IsEmpty());
}

} // namespace
