// What the system's filter mapper offers graph building once regsvr32 has run
// on the muxer DLL: the muxer, for any of its input types, only to a caller
// who asks down to MERIT_DO_NOT_USE; and after regsvr32 /u, nothing.
//   muxer_mapper_check registered | unregistered
#include "orvelle/muxer_class_id.h"
#include "platform/dshow_types.h"
#include "tests/wine/com_apartment.h"
#include "tests/wine/mapper_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace orvelle::wine {
namespace {

// Set by main before the tests run. While it is false, every case below expects the muxer to be
// absent.
bool expectRegistered = false;

struct MeritCase {
    const char* name;
    const GUID* majorType;
    const GUID* subtype;
    // The lowest merit the query accepts; a filter whose merit equals it still counts.
    DWORD meritFloor;
    bool offeredWhenRegistered;
};

// The cases vary one thing at a time. MERIT_DO_NOT_USE is 0x200000, so a floor of 0x200001 already
// shuts out a filter registered at that merit. The last two cases keep the low floor and change
// the subtype, so there the type alone keeps the muxer out.
const MeritCase meritCases[] = {
    {"H.264 down to its merit", &MEDIATYPE_Video, &MEDIASUBTYPE_H264, MERIT_DO_NOT_USE, true},
    {"AAC down to its merit", &MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1, MERIT_DO_NOT_USE, true},
    {"H.264 as 'x264'", &MEDIATYPE_Video, &MEDIASUBTYPE_x264, MERIT_DO_NOT_USE, true},
    {"length-prefixed H.264", &MEDIATYPE_Video, &MEDIASUBTYPE_AVC1, MERIT_DO_NOT_USE, true},
    {"AAC of the newer media APIs", &MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG_HEAAC, MERIT_DO_NOT_USE, true},
    {"AAC in ADTS", &MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG_ADTS_AAC, MERIT_DO_NOT_USE, true},
    {"H.264 just above its merit", &MEDIATYPE_Video, &MEDIASUBTYPE_H264, MERIT_DO_NOT_USE + 1, false},
    {"H.264 at the unlikely floor", &MEDIATYPE_Video, &MEDIASUBTYPE_H264, MERIT_UNLIKELY, false},
    {"a video type it does not take", &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, MERIT_DO_NOT_USE, false},
    {"PCM audio", &MEDIATYPE_Audio, &MEDIASUBTYPE_PCM, MERIT_DO_NOT_USE, false},
};

TEST(MuxerMapperEntry, OffersTheMuxerOnceAndOnlyAtItsMerit)
{
    // Declared before the mapper, so it is destroyed after the mapper has been released.
    const ComApartment apartment;
    ASSERT_EQ(apartment.Result(), S_OK);
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.PutVoid()),
        S_OK);
    for (const MeritCase& wanted : meritCases) {
        SCOPED_TRACE(wanted.name);
        std::vector<CLSID> found;
        ASSERT_EQ(FindFiltersForInput(mapper.Get(), *wanted.majorType, *wanted.subtype, wanted.meritFloor, &found),
                  S_OK);
        const bool offered = expectRegistered && wanted.offeredWhenRegistered;
        // Other filters in the list are ignored, but a muxer listed twice fails as surely as a
        // missing one.
        EXPECT_EQ(std::count(found.begin(), found.end(), MuxerClassId), offered ? 1 : 0);
    }
}

} // namespace
} // namespace orvelle::wine

int main(int argc, char** argv)
{
    // Runs before the arguments are counted, because it takes GoogleTest's own flags out of argc
    // and argv.
    testing::InitGoogleTest(&argc, argv);
    const bool registered = argc == 2 && std::strcmp(argv[1], "registered") == 0;
    // The argc test comes first in each condition, so argv[1] is compared only when it was given.
    // A missing, extra or unknown word ends with 2 and runs no test.
    if (!registered && !(argc == 2 && std::strcmp(argv[1], "unregistered") == 0)) {
        std::fputs("usage: muxer_mapper_check registered | unregistered\n", stderr);
        return 2;
    }
    orvelle::wine::expectRegistered = registered;
    return RUN_ALL_TESTS();
}
