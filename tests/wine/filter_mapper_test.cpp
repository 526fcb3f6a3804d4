// The system's filter mapper with an entry shaped like the muxer's: two input
// pins taking H.264 video and raw AAC audio, at MERIT_DO_NOT_USE, so that graph
// building offers it only to a caller who asks with that merit floor.
#include "tests/wine/com_apartment.h"
#include "tests/wine/mapper_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace orvelle::wine {
namespace {

// A class id of this suite's own; nothing implements it.
constexpr CLSID probeFilter = {0x5D0C7A41, 0x92E3, 0x4B6F, {0xA8, 0x15, 0x3C, 0x60, 0xE2, 0x9B, 0x47, 0xD1}};

const REGPINTYPES inputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1},
};

REGFILTERPINS InputPin(LPWSTR name)
{
    return REGFILTERPINS{name, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, std::size(inputTypes), inputTypes};
}

class FilterMapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(apartment.Result(), S_OK);
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.PutVoid()),
            S_OK);
        // An entry left by an interrupted run would answer for this one.
        mapper->UnregisterFilter(nullptr, nullptr, probeFilter);
    }

    void TearDown() override
    {
        if (mapper) {
            mapper->UnregisterFilter(nullptr, nullptr, probeFilter);
        }
    }

    HRESULT RegisterProbe()
    {
        WCHAR firstName[] = L"Input Pin 1";
        WCHAR secondName[] = L"Input Pin 2";
        const REGFILTERPINS pins[] = {InputPin(firstName), InputPin(secondName)};
        REGFILTER2 entry = {};
        entry.dwVersion = 1;
        entry.dwMerit = MERIT_DO_NOT_USE;
        entry.cPins = std::size(pins);
        entry.rgPins = pins;
        return mapper->RegisterFilter(probeFilter, L"Orvelle Mapper Probe", nullptr, nullptr, nullptr, &entry);
    }

    // Whether the mapper offers the probe for an input of this type.
    bool Offered(REFGUID majorType, REFGUID subtype, DWORD meritFloor)
    {
        std::vector<CLSID> found;
        EXPECT_EQ(FindFiltersForInput(mapper.Get(), majorType, subtype, meritFloor, &found), S_OK);
        return std::count(found.begin(), found.end(), probeFilter) == 1;
    }

    ComApartment apartment;
    ComPtr<IFilterMapper2> mapper;
};

struct MeritCase {
    const char* name;
    const GUID* majorType;
    const GUID* subtype;
    DWORD meritFloor;
    bool offered;
};

const MeritCase meritCases[] = {
    {"H.264 at its merit", &MEDIATYPE_Video, &MEDIASUBTYPE_H264, MERIT_DO_NOT_USE, true},
    {"AAC at its merit", &MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1, MERIT_DO_NOT_USE, true},
    {"H.264 above its merit", &MEDIATYPE_Video, &MEDIASUBTYPE_H264, MERIT_DO_NOT_USE + 1, false},
    {"H.264 at the usual floor", &MEDIATYPE_Video, &MEDIASUBTYPE_H264, MERIT_NORMAL, false},
    {"a type it does not take", &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, MERIT_DO_NOT_USE, false},
};

TEST_F(FilterMapperTest, OffersAFilterOfTheLowestMeritOnlyToCallersAskingForIt)
{
    ASSERT_EQ(RegisterProbe(), S_OK);
    for (const MeritCase& wanted : meritCases) {
        SCOPED_TRACE(wanted.name);
        EXPECT_EQ(Offered(*wanted.majorType, *wanted.subtype, wanted.meritFloor), wanted.offered);
    }
}

TEST_F(FilterMapperTest, KeepsOneEntryWhenRegisteredTwiceAndForgetsItWhenUnregistered)
{
    ASSERT_EQ(RegisterProbe(), S_OK);
    ASSERT_EQ(RegisterProbe(), S_OK);
    EXPECT_TRUE(Offered(MEDIATYPE_Video, MEDIASUBTYPE_H264, MERIT_DO_NOT_USE));

    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, probeFilter), S_OK);
    EXPECT_FALSE(Offered(MEDIATYPE_Video, MEDIASUBTYPE_H264, MERIT_DO_NOT_USE));
}

TEST_F(FilterMapperTest, AnswersFileNotFoundForAFilterNeverRegistered)
{
    EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, probeFilter), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

} // namespace
} // namespace orvelle::wine
