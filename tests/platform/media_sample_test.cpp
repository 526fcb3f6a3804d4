// The samples of the platform's memory allocator: IMediaSample and IMediaSample2.
#include "tests/platform/sample_pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

namespace {

using orvelle::ComPtr;
using orvelle::test::OneSampleTest;
using orvelle::test::TakeSample;

// Exercises one media sample through its two interfaces: values stored through IMediaSample are
// read back through the same interface or as one properties record from IMediaSample2, and the
// record is also written back to change them. The tests use `sample`, `allocator`, `sampleBytes`
// and `Sample2()` from OneSampleTest. Two parameterised suites run a table of rows, one for stream
// times and one for flags, while the rest are single scenarios. State stays in the sample between
// calls, so the order of the calls within a test matters, above all where the sample goes back to
// its pool and is taken again.
class MediaSampleTest : public OneSampleTest {};

// Pairs the arguments of one SetTime call with the answer GetTime must then give. An empty
// optional stands for a null pointer argument, and the expected times count just for rows whose
// result is a success code.
struct TimeCase {
    const char* name;
    std::optional<REFERENCE_TIME> start;
    std::optional<REFERENCE_TIME> stop;
    HRESULT result;
    REFERENCE_TIME expectedStart;
    REFERENCE_TIME expectedStop;
};

class SampleTimes : public MediaSampleTest, public testing::WithParamInterface<TimeCase> {};

TEST_P(SampleTimes, FollowTheStopTimeRules)
{
    const TimeCase& c = GetParam();
    REFERENCE_TIME start = c.start.value_or(0);
    REFERENCE_TIME stop = c.stop.value_or(0);
    // SetTime must answer S_OK in all rows, even with a null start; the difference shows in the
    // GetTime below. The 0 from value_or never reaches the sample, because an empty optional is
    // passed as null.
    ASSERT_EQ(sample->SetTime(c.start ? &start : nullptr, c.stop ? &stop : nullptr), S_OK);
    // No success row expects -1, so an output that GetTime leaves unwritten fails the comparison.
    REFERENCE_TIME gotStart = -1;
    REFERENCE_TIME gotStop = -1;
    ASSERT_EQ(sample->GetTime(&gotStart, &gotStop), c.result);
    // VFW_S_NO_STOP_TIME is a success code, so the start_only row has its times compared too.
    if (SUCCEEDED(c.result)) {
        EXPECT_EQ(gotStart, c.expectedStart);
        EXPECT_EQ(gotStop, c.expectedStop);
    }
}

// With a start of 400000 and no stop, the stop is reported as start + 1, which is 400001. Without
// a start the stop of 10 is dropped as well, and GetTime fails as if no time had been set.
// Negative times are kept as given.
INSTANTIATE_TEST_SUITE_P(Times, SampleTimes,
                         testing::Values(TimeCase{"start_and_stop", 400000, 800000, S_OK, 400000, 800000},
                                         TimeCase{"start_only", 400000, std::nullopt, VFW_S_NO_STOP_TIME, 400000,
                                                  400001},
                                         TimeCase{"negative_start", -5, 10, S_OK, -5, 10},
                                         TimeCase{"cleared", std::nullopt, 10, VFW_E_SAMPLE_TIME_NOT_SET, 0, 0}),
                         [](const testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// Stream times and media times are reported as missing by separate failure codes, not by zeros
// with a success code.
TEST_F(MediaSampleTest, HasNoTimesWhenHandedOut)
{
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(MediaSampleTest, MediaTimesAreSetTogetherAndClearedWithNull)
{
    LONGLONG start = 7;
    LONGLONG stop = 8;
    ASSERT_EQ(sample->SetMediaTime(&start, &stop), S_OK);
    LONGLONG gotStart = 0;
    LONGLONG gotStop = 0;
    ASSERT_EQ(sample->GetMediaTime(&gotStart, &gotStop), S_OK);
    EXPECT_EQ(gotStart, 7);
    EXPECT_EQ(gotStop, 8);
    ASSERT_EQ(sample->SetMediaTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&gotStart, &gotStop), VFW_E_MEDIA_TIME_NOT_SET);
}

// Member pointers let one test body serve three flags. The calling convention macro belongs to the
// pointer type, which has to match the interface's declarations. `propertyFlag` is the bit by
// which the same state appears in dwSampleFlags.
struct FlagCase {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
    HRESULT (STDMETHODCALLTYPE IMediaSample::*query)();
    DWORD propertyFlag;
};

class SampleFlags : public MediaSampleTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(SampleFlags, AreSetClearedAndShownInTheProperties)
{
    const FlagCase& c = GetParam();
    IMediaSample* raw = sample.Get();
    // The answer lies in which success code comes back: S_FALSE for clear, S_OK for set. SUCCEEDED
    // would accept both, so the exact value is compared.
    EXPECT_EQ((raw->*c.query)(), S_FALSE);
    ASSERT_EQ((raw->*c.set)(TRUE), S_OK);
    EXPECT_EQ((raw->*c.query)(), S_OK);

    AM_SAMPLE2_PROPERTIES properties{};
    ASSERT_EQ(Sample2()->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
    // Equality instead of a bit test: with nothing else set on the sample, the word must hold this
    // one flag and no other.
    EXPECT_EQ(properties.dwSampleFlags, c.propertyFlag);

    ASSERT_EQ((raw->*c.set)(FALSE), S_OK);
    EXPECT_EQ((raw->*c.query)(), S_FALSE);
}

INSTANTIATE_TEST_SUITE_P(Flags, SampleFlags,
                         testing::Values(FlagCase{"sync_point", &IMediaSample::SetSyncPoint, &IMediaSample::IsSyncPoint,
                                                  AM_SAMPLE_SPLICEPOINT},
                                         FlagCase{"preroll", &IMediaSample::SetPreroll, &IMediaSample::IsPreroll,
                                                  AM_SAMPLE_PREROLL},
                                         FlagCase{"discontinuity", &IMediaSample::SetDiscontinuity,
                                                  &IMediaSample::IsDiscontinuity, AM_SAMPLE_DATADISCONTINUITY}),
                         [](const testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(MediaSampleTest, ActualLengthStaysInsideTheBuffer)
{
    EXPECT_EQ(sample->GetActualDataLength(), sampleBytes) << "a new sample carries its whole buffer";
    // Both ends are inclusive: 0 and sampleBytes are taken, while one byte more and -1 are refused
    // with the same code.
    const struct {
        LONG length;
        HRESULT result;
    } cases[] = {{0, S_OK}, {sampleBytes, S_OK}, {sampleBytes + 1, VFW_E_BUFFER_OVERFLOW}, {-1, VFW_E_BUFFER_OVERFLOW}};
    ASSERT_EQ(sample->SetActualDataLength(17), S_OK);
    for (const auto& c : cases) {
        // Read afresh for each row, since a row starts from what the previous one left. The length
        // goes 17, 0, sampleBytes, and must then stay at sampleBytes through the two refused rows.
        const LONG before = sample->GetActualDataLength();
        EXPECT_EQ(sample->SetActualDataLength(c.length), c.result) << c.length;
        EXPECT_EQ(sample->GetActualDataLength(), SUCCEEDED(c.result) ? c.length : before) << c.length;
    }
}

TEST_F(MediaSampleTest, MediaTypeIsHandedOutAsACopyAndAbsentByDefault)
{
    // Any non-null value will do; it is never followed. The null found afterwards must therefore
    // have been written by GetMediaType, along with its S_FALSE.
    AM_MEDIA_TYPE* none = reinterpret_cast<AM_MEDIA_TYPE*>(this);
    EXPECT_EQ(sample->GetMediaType(&none), S_FALSE);
    EXPECT_EQ(none, nullptr);

    BYTE format[] = {1, 2, 3, 4, 5};
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_RAW_AAC1;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof(format);
    type.pbFormat = format;
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    format[0] = 99; // the sample keeps its own copy

    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(sample->GetMediaType(&copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(IsEqualGUID(copy->subtype, MEDIASUBTYPE_RAW_AAC1));
    ASSERT_EQ(copy->cbFormat, sizeof(format));
    EXPECT_NE(copy->pbFormat, format);
    EXPECT_EQ(copy->pbFormat[0], 1);
    // The caller owns both blocks of the copy. The format block goes first because its address is
    // stored in the record freed next.
    CoTaskMemFree(copy->pbFormat);
    CoTaskMemFree(copy);

    ASSERT_EQ(sample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(sample->GetMediaType(&copy), S_FALSE);
}

TEST_F(MediaSampleTest, PropertiesDescribeTheWholeSample)
{
    REFERENCE_TIME start = 10;
    REFERENCE_TIME stop = 20;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetActualDataLength(33);
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);

    AM_SAMPLE2_PROPERTIES properties{};
    ASSERT_EQ(Sample2()->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
    EXPECT_EQ(properties.cbData, sizeof(properties));
    // SetTime was given both pointers, which turns on the two time bits; the splice point comes
    // from SetSyncPoint. The exact match rules out further flags.
    EXPECT_EQ(properties.dwSampleFlags, AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    EXPECT_EQ(properties.lActual, 33);
    EXPECT_EQ(properties.tStart, 10);
    EXPECT_EQ(properties.tStop, 20);
    EXPECT_EQ(properties.dwStreamId, static_cast<DWORD>(AM_STREAM_MEDIA));
    EXPECT_EQ(properties.pMediaType, nullptr);
    EXPECT_EQ(properties.pbBuffer, buffer);
    EXPECT_EQ(properties.cbBuffer, sampleBytes);
}

TEST_F(MediaSampleTest, SetPropertiesAppliesTheFieldsGiven)
{
    // Starting from the sample's own record means that fields left alone here, such as pbBuffer,
    // go back with the values the sample reported.
    AM_SAMPLE2_PROPERTIES properties{};
    ASSERT_EQ(Sample2()->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
    // AM_SAMPLE_STOPVALID is left out, so the start is applied without a stop and GetTime answers
    // VFW_S_NO_STOP_TIME.
    properties.dwSampleFlags = AM_SAMPLE_TIMEVALID | AM_SAMPLE_DATADISCONTINUITY;
    properties.tStart = 5000;
    properties.lActual = 3;
    ASSERT_EQ(Sample2()->SetProperties(sizeof(properties), reinterpret_cast<const BYTE*>(&properties)), S_OK);

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 5000);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 3);

    // Only the flags given: the length is not in the record and stays.
    properties.dwSampleFlags = AM_SAMPLE_SPLICEPOINT;
    // The offset of lActual equals the number of bytes before it, so a record of this size ends
    // right after the flags.
    const DWORD flagsOnly = offsetof(AM_SAMPLE2_PROPERTIES, lActual);
    ASSERT_EQ(Sample2()->SetProperties(flagsOnly, reinterpret_cast<const BYTE*>(&properties)), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    // The flags are replaced as a whole, not merged: the discontinuity bit is absent from the
    // second word and so goes out.
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 3);
}

TEST_F(MediaSampleTest, ComesBackCleanWhenHandedOutAgain)
{
    REFERENCE_TIME start = 1;
    sample->SetTime(&start, &start);
    sample->SetSyncPoint(TRUE);
    sample->SetPreroll(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetActualDataLength(1);
    LONGLONG mediaTime = 4;
    sample->SetMediaTime(&mediaTime, &mediaTime);
    AM_MEDIA_TYPE type{};
    sample->SetMediaType(&type);
    // A raw pointer holds no reference, so the Reset below can return the sample to the pool. It
    // serves to compare addresses.
    IMediaSample* previous = sample.Get();
    sample.Reset();

    sample = TakeSample(allocator.Get());
    ASSERT_EQ(sample.Get(), previous) << "a pool of one gives the same sample";
    AM_SAMPLE2_PROPERTIES properties{};
    ASSERT_EQ(Sample2()->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
    // Zero covers the time bits and the type change bit as well as the three flags set by name
    // above.
    EXPECT_EQ(properties.dwSampleFlags, 0u);
    EXPECT_EQ(properties.pMediaType, nullptr);
    LONGLONG mediaStop = 0;
    // The properties record has no field for media times, so they need a query of their own.
    EXPECT_EQ(sample->GetMediaTime(&mediaTime, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
}

// COM identity rule: one object gives the same IUnknown pointer whichever of its interfaces is
// asked, and callers compare that pointer to tell whether two interfaces belong together.
TEST_F(MediaSampleTest, AnswersBothSampleInterfacesAsOneObject)
{
    ComPtr<IMediaSample2> sample2 = Sample2();
    ComPtr<IUnknown> unknownFromSample;
    ComPtr<IUnknown> unknownFromSample2;
    ASSERT_EQ(sample->QueryInterface(IID_IUnknown, unknownFromSample.PutVoid()), S_OK);
    ASSERT_EQ(sample2->QueryInterface(IID_IUnknown, unknownFromSample2.PutVoid()), S_OK);
    EXPECT_EQ(unknownFromSample.Get(), unknownFromSample2.Get());
    ComPtr<IMemAllocator> notAnAllocator;
    EXPECT_EQ(sample->QueryInterface(IID_IMemAllocator, notAnAllocator.PutVoid()), E_NOINTERFACE);
}

} // namespace
