/*
 * Checks who owns the format block and the pUnk reference of a media type record as it is copied,
 * assigned, released or freed, mostly by watching the count of a FakeUnknown. Two tables then
 * cover which types count as incomplete and how a record is held against a pattern with null
 * GUIDs. The last tests do the same for copies of wide strings, in task memory and in a
 * HeapBlockPtr. MakeType returns a plain AM_MEDIA_TYPE, which frees nothing by itself, so a block
 * made by it has to end up in a MediaTypeRecord or be released by hand.
 */
#include "framework/media_type_record.h"
#include "framework/wide_string.h"
#include "tests/framework/fake_peer_pin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvelle::test {
namespace {

// Differs from FORMAT_VideoInfo, so the OtherFormatType case can fail on the GUID alone while its
// bytes {5, 6} equal those of the record.
inline constexpr GUID kOtherFormat = {0x6A0E3F91, 0x2B4C, 0x4D8E, {0xA1, 0x73, 0x0C, 0x55, 0x9E, 0x21, 0x4B, 0x86}};

// An empty record is not all zeros: bFixedSizeSamples is TRUE and lSampleSize is 1. An unconnected
// pin hands out the same values from ConnectionMediaType.
TEST(MediaTypeRecord, DefaultsAreAnEmptyRecordWithSampleSizeOne)
{
    MediaTypeRecord record;
    EXPECT_TRUE(IsEqualGUID(record.majortype, GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(record.subtype, GUID_NULL));
    EXPECT_TRUE(IsEqualGUID(record.formattype, GUID_NULL));
    EXPECT_EQ(record.bFixedSizeSamples, TRUE);
    EXPECT_EQ(record.bTemporalCompression, FALSE);
    EXPECT_EQ(record.lSampleSize, 1u);
    EXPECT_EQ(record.pUnk, nullptr);
    EXPECT_EQ(record.cbFormat, 0u);
    EXPECT_EQ(record.pbFormat, nullptr);
}

TEST(MediaTypeRecord, DeepCopyGivesTheDestinationItsOwnBlockAndReference)
{
    FakeUnknown shared;
    {
        MediaTypeRecord source;
        // The cast assigns just the base part, so source takes over the block that MakeType made
        // and frees it at the end of the scope.
        static_cast<AM_MEDIA_TYPE&>(source) = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {1, 2, 3});
        source.pUnk = &shared;
        // pUnk is set by hand, so its reference must be counted by hand too; the destructor of
        // source gives it back.
        shared.AddRef();

        MediaTypeRecord copy;
        ASSERT_EQ(DeepCopy(copy, source), S_OK);
        EXPECT_TRUE(IsEqualGUID(copy.subtype, MEDIASUBTYPE_H264));
        ASSERT_EQ(copy.cbFormat, 3u);
        // The bytes are equal but the addresses differ. With a shared block, both destructors
        // would free the same memory.
        EXPECT_NE(copy.pbFormat, source.pbFormat);
        EXPECT_EQ(std::memcmp(copy.pbFormat, source.pbFormat, 3), 0);
        EXPECT_EQ(shared.References(), 2);
    }
    // The count went from 1 to 2 with the copy, and the two destructors bring it back to 0.
    EXPECT_EQ(shared.References(), 0);
}

TEST(MediaTypeRecord, RecordWithoutFormatSizeNeverOwnsItsFormatPointer)
{
    // cbFormat 0: the pointer is copied as it stands and freed by neither
    // record (freeing it would fault here).
    BYTE notABlock = 0;
    MediaTypeRecord source;
    source.pbFormat = &notABlock;
    {
        MediaTypeRecord copy;
        ASSERT_EQ(DeepCopy(copy, source), S_OK);
        EXPECT_EQ(copy.pbFormat, &notABlock);
    }
    source.pbFormat = nullptr;
}

// The GUIDs stay, so a released record still names its type and is not the same as a default one.
// Size and both pointers are cleared, which leaves nothing for a second release to free.
TEST(MediaTypeRecord, ReleaseContentsFreesBlockAndReferenceButKeepsTheGuids)
{
    FakeUnknown shared;
    AM_MEDIA_TYPE record = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, {9, 9});
    record.pUnk = &shared;
    shared.AddRef();
    ReleaseContents(record);
    EXPECT_EQ(shared.References(), 0);
    EXPECT_EQ(record.cbFormat, 0u);
    EXPECT_EQ(record.pbFormat, nullptr);
    EXPECT_EQ(record.pUnk, nullptr);
    EXPECT_TRUE(IsEqualGUID(record.majortype, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(record.formattype, FORMAT_WaveFormatEx));
}

TEST(MediaTypeRecord, DisposeAllocatedFreesContentsAndRecord)
{
    DisposeAllocated(nullptr);
    FakeUnknown shared;
    // The struct itself has to come from CoTaskMemAlloc, because DisposeAllocated frees it along
    // with its contents. Afterwards the pointer is dangling, so the reference count is what
    // remains to be checked.
    auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *record = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {4});
    record->pUnk = &shared;
    shared.AddRef();
    DisposeAllocated(record);
    EXPECT_EQ(shared.References(), 0);
}

TEST(MediaTypeRecord, AssignFromReplacesTheContentsAndSelfAssignmentKeepsThem)
{
    FakeUnknown first;
    FakeUnknown second;
    MediaTypeRecord record;
    static_cast<AM_MEDIA_TYPE&>(record) = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {1});
    record.pUnk = &first;
    first.AddRef();

    // Releasing the old contents before copying would destroy the source here, as both are one
    // object. The byte 1 and the count of 1 must survive.
    ASSERT_EQ(AssignFrom(record, record), S_OK);
    EXPECT_EQ(record.cbFormat, 1u);
    EXPECT_EQ(record.pbFormat[0], 1);
    EXPECT_EQ(first.References(), 1);

    MediaTypeRecord other;
    static_cast<AM_MEDIA_TYPE&>(other) = MakeType(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, {7, 8});
    other.pUnk = &second;
    second.AddRef();
    ASSERT_EQ(AssignFrom(record, other), S_OK);
    // The replaced contents gave back their reference, 1 to 0, while second is now held by both
    // record and other.
    EXPECT_EQ(first.References(), 0);
    EXPECT_EQ(second.References(), 2);
    EXPECT_TRUE(IsEqualGUID(record.subtype, MEDIASUBTYPE_RAW_AAC1));
    ASSERT_EQ(record.cbFormat, 2u);
    EXPECT_EQ(record.pbFormat[1], 8);
}

// One row of the completeness table; name becomes the suffix of the test name, so it may hold only
// letters, digits and underscores.
struct CompletenessCase {
    const char* name;
    GUID major;
    GUID sub;
    GUID format;
    bool incomplete;
};

class Completeness : public ::testing::TestWithParam<CompletenessCase> {};

// A null subtype leaves the type complete, a null major type or format type does not. The types
// carry no block, so nothing has to be released.
TEST_P(Completeness, DependsOnMajorAndFormatTypeOnly)
{
    const CompletenessCase& c = GetParam();
    const AM_MEDIA_TYPE type = MakeType(c.major, c.sub, c.format);
    EXPECT_EQ(IsIncomplete(type), c.incomplete);
}

INSTANTIATE_TEST_SUITE_P(
    MediaTypeRecord, Completeness,
    ::testing::Values(CompletenessCase{"AllKnown", MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, false},
                      CompletenessCase{"NoSubtype", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo, false},
                      CompletenessCase{"NoMajorType", GUID_NULL, MEDIASUBTYPE_H264, FORMAT_VideoInfo, true},
                      CompletenessCase{"NoFormatType", MEDIATYPE_Video, MEDIASUBTYPE_H264, GUID_NULL, true},
                      CompletenessCase{"Nothing", GUID_NULL, GUID_NULL, GUID_NULL, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The pattern is a function, not a record, so that each run builds its own block and can release
// it without touching the table.
struct MatchCase {
    const char* name;
    AM_MEDIA_TYPE (*pattern)();
    bool matches;
};

// The record every pattern is held against: H.264 video with a 2-byte block.
AM_MEDIA_TYPE MatchedRecord()
{
    return MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {5, 6});
}

class TemplateMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TemplateMatch, TreatsNullGuidsAsWildcards)
{
    AM_MEDIA_TYPE record = MatchedRecord();
    AM_MEDIA_TYPE pattern = GetParam().pattern();
    EXPECT_EQ(MatchesTemplate(record, pattern), GetParam().matches);
    ReleaseContents(record);
    ReleaseContents(pattern);
}

// The block counts only when the pattern names a format type: {0} passes against {5, 6} under a
// null format type, while under FORMAT_VideoInfo {5, 7} fails on the second byte and {5} on the
// size.
INSTANTIATE_TEST_SUITE_P(
    MediaTypeRecord, TemplateMatch,
    ::testing::Values(
        MatchCase{"AllWildcards", [] { return MakeType(GUID_NULL, GUID_NULL, GUID_NULL); }, true},
        MatchCase{"SameMajorType", [] { return MakeType(MEDIATYPE_Video, GUID_NULL, GUID_NULL); }, true},
        MatchCase{"OtherMajorType", [] { return MakeType(MEDIATYPE_Audio, GUID_NULL, GUID_NULL); }, false},
        MatchCase{"OtherSubtype", [] { return MakeType(GUID_NULL, MEDIASUBTYPE_RAW_AAC1, GUID_NULL); }, false},
        MatchCase{"FormatTypeIgnoresBlockWhenNull",
                  [] { return MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, GUID_NULL, {0}); }, true},
        MatchCase{"SameFormatAndBlock",
                  [] {
                      return MakeType(GUID_NULL, GUID_NULL, FORMAT_VideoInfo, {5, 6});
                  },
                  true},
        MatchCase{"SameFormatOtherBytes",
                  [] {
                      return MakeType(GUID_NULL, GUID_NULL, FORMAT_VideoInfo, {5, 7});
                  },
                  false},
        MatchCase{"SameFormatOtherSize", [] { return MakeType(GUID_NULL, GUID_NULL, FORMAT_VideoInfo, {5}); }, false},
        MatchCase{"OtherFormatType",
                  [] {
                      return MakeType(GUID_NULL, GUID_NULL, kOtherFormat, {5, 6});
                  },
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both sizes are 0, so the different pointers, and the different bytes behind them, must not
// matter. They point to locals, hence no ReleaseContents here.
TEST(MediaTypeRecord, EqualFormatTypesWithoutBlocksMatchWithoutComparingPointers)
{
    BYTE one = 1;
    BYTE two = 2;
    AM_MEDIA_TYPE record = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo);
    AM_MEDIA_TYPE pattern = MakeType(MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo);
    record.pbFormat = &one;
    pattern.pbFormat = &two;
    EXPECT_TRUE(MatchesTemplate(record, pattern));
}

TEST(WideString, DuplicateCopiesTextAndTerminatorIntoTaskMemory)
{
    LPWSTR copy = nullptr;
    // An empty string still gives a block holding the terminator, so the caller can tell it from a
    // failure and has to free it.
    ASSERT_EQ(DuplicateWideString(OLESTR(""), &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 0);
    CoTaskMemFree(copy);

    ASSERT_EQ(DuplicateWideString(OLESTR("Pin 1"), &copy), S_OK);
    EXPECT_EQ(std::basic_string<WCHAR>(copy), std::basic_string<WCHAR>(OLESTR("Pin 1")));
    CoTaskMemFree(copy);
}

TEST(WideString, DuplicateRefusesNullPointers)
{
    EXPECT_EQ(DuplicateWideString(OLESTR("x"), nullptr), E_POINTER);
    WCHAR earlier[] = OLESTR("earlier");
    // The pointer starts out non-null to show that a failed call clears it, so a caller can't go
    // on to free or read an old value.
    LPWSTR copy = earlier;
    EXPECT_EQ(DuplicateWideString(nullptr, &copy), E_POINTER);
    EXPECT_EQ(copy, nullptr);
}

// Null gives null rather than an empty string. The copy belongs to the HeapBlockPtr, so no
// CoTaskMemFree follows.
TEST(WideString, HeapCopyKeepsTheText)
{
    EXPECT_EQ(CopyWideString(nullptr), nullptr);
    const HeapBlockPtr<WCHAR> copy = CopyWideString(OLESTR("Input"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::basic_string<WCHAR>(copy.get()), std::basic_string<WCHAR>(OLESTR("Input")));
}

} // namespace
} // namespace orvelle::test
