// How long an output path given through IFileSinkFilter::SetFileName may be.
#pragma once

namespace orvelle {

// The bytes of the path's UTF-8 form, its terminating zero included; a longer
// name is refused with E_INVALIDARG rather than cut short into another one.
inline constexpr int OutputPathMaxBytes = 260;

// The longest UTF-8 name that fits, in bytes.
inline constexpr int OutputPathMaxNameBytes = OutputPathMaxBytes - 1;

} // namespace orvelle
