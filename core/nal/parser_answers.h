// What the parameter set and slice header parsers of either codec answer for
// a NAL unit that ends inside what they read, so that readers of a cut stream
// can tell the cut from damage; it follows the NAL unit's name in a message.
#pragma once

namespace orvelle::nal_parsing {

inline constexpr const char* CutShort = "is cut short (truncated NAL unit)";

} // namespace orvelle::nal_parsing
