/*
 * Checks the wide-string helpers and the conversions between UTF-16 and UTF-8, including how they
 * fail. The round trip runs one body over a table of texts, asking for the size first and then
 * converting into a buffer of that size. The conversions pass -1 as the length, so the terminator
 * is converted and counted too. The last tests cover short buffers and malformed input, which is
 * replaced by default and refused when a flag asks for it.
 */
#include "platform/hresult.h"
#include "platform/strings.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WideStrings, LengthCompareAndBoundedCopy)
{
    EXPECT_EQ(lstrlenW(OLESTR("")), 0);
    EXPECT_EQ(lstrlenW(OLESTR("Input Pin 1")), 11);
    EXPECT_EQ(lstrcmpW(OLESTR("Input Pin 1"), OLESTR("Input Pin 1")), 0);
    EXPECT_LT(lstrcmpW(OLESTR("Input Pin 1"), OLESTR("Input Pin 2")), 0);
    EXPECT_GT(lstrcmpW(OLESTR("Input Pin 10"), OLESTR("Input Pin 1")), 0);

    WCHAR buffer[6];
    lstrcpynW(buffer, OLESTR("abcdefgh"), 6);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"abcde") << "cut to 5 plus the terminator";
    lstrcpynW(buffer, OLESTR("ab"), 6);
    EXPECT_EQ(lstrlenW(buffer), 2);
}

struct Utf8Case {
    const char* name;
    std::u16string wide;
    std::string utf8;
};

class Utf8RoundTrip : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8RoundTrip, ConvertsBothWaysWithTheTerminator)
{
    const Utf8Case& c = GetParam();
    const auto* wide = reinterpret_cast<LPCWSTR>(c.wide.c_str());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(needed, static_cast<int>(c.utf8.size()) + 1);
    // Filled with a non-zero byte, so that a terminator the conversion failed to write would show
    // in the comparison.
    std::string narrow(static_cast<std::size_t>(needed), '\x7f');
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow.data(), needed, nullptr, nullptr), needed);
    EXPECT_EQ(narrow, c.utf8 + '\0');

    WCHAR back[64] = {};
    // Counts are in UTF-16 units: the surrogate pair is 2 units and returns 3, though its UTF-8
    // form is 4 bytes and needed 5.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.utf8.c_str(), -1, back, 64), static_cast<int>(c.wide.size()) + 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(back)), c.wide);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8RoundTrip,
                         testing::Values(Utf8Case{"empty", u"", ""}, Utf8Case{"ascii", u"out.mp4", "out.mp4"},
                                         Utf8Case{"latin", u"caf\u00e9.mp4", "caf\xc3\xa9.mp4"},
                                         Utf8Case{"cjk", u"\u5f55\u50cf", "\xe5\xbd\x95\xe5\x83\x8f"},
                                         Utf8Case{"surrogate_pair", u"\U0001F3A5", "\xf0\x9f\x8e\xa5"}),
                         [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(CodePages, TooSmallBufferFailsWithInsufficientBuffer)
{
    // "abcd" needs 5 bytes with its terminator, so 3 are too few, and the result is 0, not a
    // partial count.
    char narrow[3];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, OLESTR("abcd"), -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePages, LoneSurrogateIsRefusedOnlyWhenAsked)
{
    // A high surrogate followed by "b" has no partner.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    const auto* wide = reinterpret_cast<LPCWSTR>(lone);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // The replacement character takes 3 bytes in UTF-8, so the sum is 1 + 3 + 1 + 1.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 6) << "a, U+FFFD, b, zero";
}

TEST(CodePages, MalformedUtf8IsRefusedOnlyWhenAsked)
{
    // 0xC3 opens a two-byte sequence, but "(" cannot continue one.
    const char* malformed = "a\xc3(b";
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, malformed, -1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Only the stray byte is replaced, and "(" survives: a, U+FFFD, (, b and the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, malformed, -1, nullptr, 0), 5);
}

} // namespace
