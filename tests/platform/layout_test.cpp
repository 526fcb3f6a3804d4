// The native declarations must lay records out exactly as the Windows x64 ABI
// does: format blocks and sample properties cross module boundaries as bytes.
// The cross builds check the same figures against the SDK's own records, for
// x64 and for x86, where pointers take 4 bytes and the records shrink.
#include "platform/dshow_interfaces.h"
#include "platform/dshow_mapper.h"
#include "platform/stream.h"

#include <cstddef>

namespace {

constexpr bool Is64Bit = sizeof(void*) == 8;
static_assert(Is64Bit || sizeof(void*) == 4);

// The figure for the architecture being built, as the SDK headers of each
// mingw-w64 toolchain give it.
constexpr std::size_t Expected(std::size_t x64, std::size_t x86)
{
    return Is64Bit ? x64 : x86;
}

static_assert(sizeof(AM_MEDIA_TYPE) == Expected(88, 72));
static_assert(offsetof(AM_MEDIA_TYPE, pUnk) == Expected(64, 60));
static_assert(offsetof(AM_MEDIA_TYPE, cbFormat) == Expected(72, 64));
static_assert(offsetof(AM_MEDIA_TYPE, pbFormat) == Expected(80, 68));
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == Expected(64, 48));
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, tStart) == 16);
static_assert(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) == Expected(40, 36));
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);
static_assert(sizeof(REGPINTYPES) == Expected(16, 8));
static_assert(sizeof(REGFILTER2) == Expected(24, 16));
static_assert(sizeof(REGFILTERPINS) == Expected(56, 36));
static_assert(sizeof(REGFILTERPINS2) == Expected(48, 28));
static_assert(sizeof(FILTER_INFO) == Expected(264, 260));
static_assert(sizeof(PIN_INFO) == Expected(272, 264));
static_assert(sizeof(LARGE_INTEGER) == 8);
static_assert(sizeof(ULARGE_INTEGER) == 8);
static_assert(sizeof(STATSTG) == Expected(80, 72));
static_assert(offsetof(STATSTG, cbSize) == Expected(16, 8));
static_assert(offsetof(STATSTG, clsid) == Expected(56, 48));

} // namespace
