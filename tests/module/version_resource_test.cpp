// The DLL's version resource as Windows reports it (under Wine, with its
// version library): the numbers, the translation and the string values.
// The version is the project's, as the muxer's public headers give it.
#include "orvelle/muxer_version.h"
#include "orvelle/version.h"
#include "platform/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using WideString = std::basic_string<WCHAR>;

// The module sits beside this test program.
WideString ModulePath()
{
    // A null module handle asks for the path of the running program.
    WCHAR program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    WideString path(program, length);
    // Keeps everything up to and including the last backslash: C:\t\test.exe gives
    // C:\t\OrvelleMp4Muxer.dll. Without a backslash, npos + 1 is 0 and the bare file name remains.
    return path.substr(0, path.find_last_of(OLESTR('\\')) + 1) + OLESTR("OrvelleMp4Muxer.dll");
}

class VersionResourceTest : public testing::Test {
protected:
    // Reads the whole version resource once per test. The size query has to come first, as it
    // tells how large the buffer must be; if either step fails, the test body does not run.
    void SetUp() override
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(ModulePath().c_str(), &handle);
        ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
        block.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(ModulePath().c_str(), 0, size, block.data()));
    }

    // The value at `subBlock`, or null; asserts nothing.
    const void* Value(const WideString& subBlock, UINT* length)
    {
        // The result points into `block`, so it is not freed and stays valid only as long as the
        // block is unchanged. The length is in bytes for binary values but in characters for
        // strings.
        void* value = nullptr;
        *length = 0;
        return VerQueryValueW(block.data(), subBlock.c_str(), &value, length) ? value : nullptr;
    }

    std::vector<BYTE> block;
};

TEST_F(VersionResourceTest, FileAndProductVersionsAreTheProjectsVersion)
{
    UINT length = 0;
    // A lone backslash names the root block, which holds the fixed numeric part.
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(Value(OLESTR("\\"), &length));
    ASSERT_NE(fixed, nullptr);
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit numbers, the first in the upper half. Version 2.5.1 would give
    // 0x00020005 here and 0x00010000 below, where the build number is expected to be zero.
    constexpr DWORD MajorAndMinor = (DWORD{ORVELLE_VERSION_MAJOR} << 16) | DWORD{ORVELLE_VERSION_MINOR};
    constexpr DWORD PatchAndBuild = DWORD{ORVELLE_VERSION_PATCH} << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, MajorAndMinor);
    EXPECT_EQ(fixed->dwFileVersionLS, PatchAndBuild);
    EXPECT_EQ(fixed->dwProductVersionMS, MajorAndMinor);
    EXPECT_EQ(fixed->dwProductVersionLS, PatchAndBuild);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionResourceTest, StringsAreUsEnglishInTheWindowsLatin1CodePage)
{
    UINT length = 0;
    const auto* translation = static_cast<const WORD*>(Value(OLESTR("\\VarFileInfo\\Translation"), &length));
    ASSERT_NE(translation, nullptr);
    // Two WORDs, a language and a code page, make one translation; a second one would double the
    // length.
    ASSERT_EQ(length, 2 * sizeof(WORD)) << "one translation";
    EXPECT_EQ(translation[0], 0x0409);
    // 0x04E4 is 1252. Together with the language it forms the 040904E4 under which StringValue
    // looks up its strings, so the two must agree.
    EXPECT_EQ(translation[1], 0x04E4);
}

struct StringValueCase {
    const WCHAR* name;
    const WCHAR* expected; // null: any text that is not empty
};

// Inherits the loading in SetUp, so each string is looked up in a freshly read block.
class StringValue : public VersionResourceTest, public testing::WithParamInterface<StringValueCase> {};

TEST_P(StringValue, IsPresent)
{
    const StringValueCase& c = GetParam();
    UINT length = 0;
    const auto* text =
        static_cast<const WCHAR*>(Value(WideString(OLESTR("\\StringFileInfo\\040904E4\\")) + c.name, &length));
    // Fatal, because the string is built from this pointer next.
    ASSERT_NE(text, nullptr);
    const WideString value(text);
    if (c.expected != nullptr) {
        EXPECT_TRUE(value == c.expected);
    } else {
        EXPECT_FALSE(value.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Module, StringValue,
    testing::Values(StringValueCase{OLESTR("FileVersion"), orvelle::MuxerVersionText},
                    StringValueCase{OLESTR("ProductVersion"), orvelle::MuxerVersionText},
                    StringValueCase{OLESTR("FileDescription"), OLESTR("MP4 Muxer DirectShow Filter")},
                    StringValueCase{OLESTR("Comment"), OLESTR("MP4 Muxer")},
                    StringValueCase{OLESTR("ActiveMovie"), OLESTR("Filter dll")},
                    StringValueCase{OLESTR("OLESelfRegister"), OLESTR("AM20")},
                    StringValueCase{OLESTR("OriginalFilename"), OLESTR("OrvelleMp4Muxer.dll")},
                    StringValueCase{OLESTR("InternalName"), OLESTR("OrvelleMp4Muxer.dll")},
                    StringValueCase{OLESTR("CompanyName"), nullptr}, StringValueCase{OLESTR("ProductName"), nullptr},
                    StringValueCase{OLESTR("LegalCopyright"), nullptr}),
    [](const testing::TestParamInfo<StringValueCase>& info) {
        // Narrows the name character by character for use in the test's name, which works because
        // the names are plain ASCII letters and digits.
        return std::string(info.param.name, info.param.name + std::char_traits<WCHAR>::length(info.param.name));
    });

} // namespace
