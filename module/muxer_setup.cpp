/*
 * Constant registration data for the muxer, built from the inside out: both pin records share one
 * media type table, and the setup record points at the pins.
 */
#include "module/muxer_setup.h"

#include "filter/mux_filter.h"
#include "platform/dshow_types.h"

#include <iterator>

namespace orvelle {
namespace {

// Writable because the mapper records name their pins LPWSTR; never changed.
WCHAR firstPinName[] = OLESTR("Input Pin 1");
WCHAR secondPinName[] = OLESTR("Input Pin 2");

constexpr REGPINTYPES pinTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1},
};

constexpr UINT pinTypeCount = static_cast<UINT>(std::size(pinTypes));

const REGFILTERPINS pins[] = {
    {firstPinName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, pinTypeCount, pinTypes},
    {secondPinName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, pinTypeCount, pinTypes},
};

} // namespace

// The header's extern declaration gives this const object external linkage, which the factory
// table needs to take its address.
const FilterSetupRecord MuxerSetup = {
    &MuxerClassId, MuxerName, MERIT_DO_NOT_USE, static_cast<UINT>(std::size(pins)), pins,
};

} // namespace orvelle
