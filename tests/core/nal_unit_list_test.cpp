/*
 * Checks that a list of NAL units is written into one buffer with a four-byte big-endian length
 * before each unit. The tests append units, size a buffer from LengthPrefixedSize, let
 * WriteLengthPrefixed fill it and compare the bytes. Size and writer have to agree, since the
 * writer gets a bare pointer and no capacity.
 */
#include "core/nal_unit_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using orvelle::NalUnitList;

std::vector<BYTE> Written(const NalUnitList& list)
{
    // The filler is not zero, so a zero length byte that was never written shows up in the
    // comparisons.
    std::vector<BYTE> out(static_cast<std::size_t>(list.LengthPrefixedSize()), 0xEE);
    list.WriteLengthPrefixed(out.data());
    return out;
}

TEST(NalUnitList, WritesEachUnitBehindItsBigEndianLength)
{
    NalUnitList list;
    const BYTE idr[] = {0x65, 0x01, 0x02};
    const BYTE sei[] = {0x06};
    std::vector<BYTE> large(0x012345, 0x77);
    ASSERT_TRUE(list.Append(idr));
    ASSERT_TRUE(list.Append(sei));
    ASSERT_TRUE(list.Append(large));
    EXPECT_EQ(list.LengthPrefixedSize(), 4u + 3 + 4 + 1 + 4 + large.size());

    const std::vector<BYTE> out = Written(list);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 12),
              (std::vector<BYTE>{0, 0, 0, 3, 0x65, 0x01, 0x02, 0, 0, 0, 1, 0x06}));
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 12, out.begin() + 16), (std::vector<BYTE>{0x00, 0x01, 0x23, 0x45}));
    EXPECT_EQ(std::vector<BYTE>(out.begin() + 16, out.end()), large);
}

TEST(NalUnitList, ClearForgetsTheUnitsAndKeepsGrowingPastItsFirstCapacity)
{
    NalUnitList list;
    const BYTE unit[] = {0x41, 0x9A};
    ASSERT_TRUE(list.Append(unit));
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.LengthPrefixedSize(), 0u);
    // More units than a first allocation holds: the list grows and keeps them all.
    std::vector<BYTE> values(100);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<BYTE>(i);
        ASSERT_TRUE(list.Append(std::span<const BYTE>(&values[i], 1)));
    }
    const std::vector<BYTE> out = Written(list);
    // Each unit takes 4 + 1 bytes, so unit i starts at i * 5, with its length's low byte at +3 and
    // its payload at +4.
    ASSERT_EQ(out.size(), 500u);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(out[i * 5 + 3], 1) << i;
        EXPECT_EQ(out[i * 5 + 4], values[i]) << i;
    }
}

} // namespace
