/*
 * Checks that a GUID becomes braced upper-case text with its leading zeros kept, and that a buffer
 * too small is answered with 0.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr GUID muxerClass = {0x6B1E4C20, 0x3A7D, 0x4F58, {0x9C, 0x2E, 0x81, 0xD0, 0x4A, 0x7B, 0x5E, 0x93}};

TEST(StringFromGUID2, WritesBracedUpperCaseTextWithItsTerminator)
{
    // 32 digits, four hyphens and two braces make 38 characters, and the terminator makes 39,
    // which is also the length returned.
    WCHAR text[39];
    ASSERT_EQ(StringFromGUID2(muxerClass, text, 39), 39);
    EXPECT_EQ(std::basic_string<WCHAR>(text), OLESTR("{6B1E4C20-3A7D-4F58-9C2E-81D04A7B5E93}"));

    const GUID leadingZeros = {0x00000001, 0x000A, 0x00B0, {0, 1, 2, 3, 4, 5, 6, 0xFF}};
    ASSERT_EQ(StringFromGUID2(leadingZeros, text, 39), 39);
    EXPECT_EQ(std::basic_string<WCHAR>(text), OLESTR("{00000001-000A-00B0-0001-0203040506FF}"));
}

TEST(StringFromGUID2, AnswersZeroWhenTheTextDoesNotFit)
{
    WCHAR text[38]; // one short: a write past it shows under AddressSanitizer
    EXPECT_EQ(StringFromGUID2(muxerClass, text, 38), 0);
    EXPECT_EQ(StringFromGUID2(muxerClass, text, 0), 0);
}

} // namespace
