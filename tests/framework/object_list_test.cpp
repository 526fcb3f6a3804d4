/*
 * Checks that the list finds entries by address, and that clearing it or appending another list to
 * it leaves it usable and the other list unchanged.
 */
#include "framework/object_list.h"

#include <gtest/gtest.h>

namespace orvelle::test {
namespace {

// All three integers hold 0, so a comparison by value would wrongly find other.
TEST(ObjectList, RemembersExactlyThePointersAppended)
{
    int first = 0;
    int second = 0;
    int other = 0;
    ObjectList list;
    EXPECT_FALSE(list.Contains(&first));
    ASSERT_TRUE(list.Append(&first));
    ASSERT_TRUE(list.Append(&second));
    EXPECT_TRUE(list.Contains(&first));
    EXPECT_TRUE(list.Contains(&second));
    EXPECT_FALSE(list.Contains(&other));
    EXPECT_EQ(list.Count(), 2u);

    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.Contains(&first));
    ASSERT_TRUE(list.Append(&other));
    EXPECT_TRUE(list.Contains(&other));
}

TEST(ObjectList, AppendAllAddsTheOtherListsPointers)
{
    int first = 0;
    int second = 0;
    int third = 0;
    ObjectList source;
    source.Append(&first);
    source.Append(&second);
    ObjectList target;
    target.Append(&third);
    // One pointer plus two gives 3; the source keeps its own two entries.
    ASSERT_TRUE(target.AppendAll(source));
    EXPECT_EQ(target.Count(), 3u);
    EXPECT_TRUE(target.Contains(&first));
    EXPECT_TRUE(target.Contains(&second));
    EXPECT_EQ(source.Count(), 2u);
}

} // namespace
} // namespace orvelle::test
