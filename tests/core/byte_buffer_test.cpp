#include "core/byte_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvelle::ByteBuffer;

std::vector<BYTE> Contents(const ByteBuffer& buffer)
{
    return {buffer.View().begin(), buffer.View().end()};
}

TEST(ByteBuffer, AppendsBytesAndBigEndianLengthPrefixedUnits)
{
    ByteBuffer buffer;
    const BYTE head[] = {0xAA};
    const BYTE unit[] = {0x65, 0x01, 0x02};
    ASSERT_TRUE(buffer.Append(head));
    ASSERT_TRUE(buffer.AppendLengthPrefixed(unit));
    EXPECT_EQ(Contents(buffer), (std::vector<BYTE>{0xAA, 0, 0, 0, 3, 0x65, 0x01, 0x02}));

    std::vector<BYTE> large(0x012345, 0x77);
    buffer.Clear();
    ASSERT_TRUE(buffer.AppendLengthPrefixed(large));
    EXPECT_EQ(buffer.Size(), 4u + large.size());
    EXPECT_EQ(Contents(buffer)[0], 0x00);
    EXPECT_EQ(Contents(buffer)[1], 0x01);
    EXPECT_EQ(Contents(buffer)[2], 0x23);
    EXPECT_EQ(Contents(buffer)[3], 0x45);
}

} // namespace
