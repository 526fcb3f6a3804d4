// The native declarations must lay records out exactly as the Windows x64 ABI
// does: format blocks and sample properties cross module boundaries as bytes.
#include "platform/dshow_interfaces.h"
#include "platform/dshow_mapper.h"

#include <cstddef>

namespace {

static_assert(sizeof(AM_MEDIA_TYPE) == 88);
static_assert(offsetof(AM_MEDIA_TYPE, cbFormat) == 72);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(sizeof(AM_SAMPLE2_PROPERTIES) == 64);
static_assert(sizeof(ALLOCATOR_PROPERTIES) == 16);
static_assert(sizeof(REGFILTER2) == 24);
static_assert(sizeof(REGFILTERPINS) == 56);
static_assert(sizeof(FILTER_INFO) == 264);
static_assert(sizeof(PIN_INFO) == 272);

} // namespace
