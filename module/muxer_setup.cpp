#include "module/muxer_setup.h"

#include "core/stream_types.h"
#include "filter/mux_filter.h"
#include "platform/dshow_types.h"

#include <array>
#include <iterator>

namespace orvelle {
namespace {

// Writable because the mapper records name their pins LPWSTR; never changed.
WCHAR firstPinName[] = OLESTR("Input Pin 1");
WCHAR secondPinName[] = OLESTR("Input Pin 2");

// Every type the pins take, as the stream type table lists them.
constexpr std::array<REGPINTYPES, AcceptedStreamTypeCount> PinTypesOfTable()
{
    std::array<REGPINTYPES, AcceptedStreamTypeCount> types{};
    for (std::size_t i = 0; i < AcceptedStreamTypeCount; ++i) {
        types[i] = {AcceptedStreamTypes[i].majorType, AcceptedStreamTypes[i].subtype};
    }
    return types;
}

constexpr std::array<REGPINTYPES, AcceptedStreamTypeCount> pinTypes = PinTypesOfTable();

constexpr UINT pinTypeCount = static_cast<UINT>(pinTypes.size());

const REGFILTERPINS pins[] = {
    {firstPinName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, pinTypeCount, pinTypes.data()},
    {secondPinName, FALSE, FALSE, FALSE, FALSE, &GUID_NULL, nullptr, pinTypeCount, pinTypes.data()},
};

} // namespace

// The header's extern declaration gives this const object external linkage, which the factory
// table needs to take its address.
const FilterSetupRecord MuxerSetup = {
    &MuxerClassId, MuxerName, MERIT_DO_NOT_USE, static_cast<UINT>(std::size(pins)), pins,
};

} // namespace orvelle
