// The start-code search of Annex B streams (H.264 and HEVC): where the next 00 00 01 is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelle {

// The offset of the first start code prefix 00 00 01 that lies wholly in
// `bytes`, or bytes.size() when there is none. (A 4-byte start code is this
// prefix after one more zero byte.) Tests 16 or 32 bytes at a time where the
// processor allows, byte by byte nowhere.
std::size_t FindStartCodePrefix(std::span<const std::uint8_t> bytes);

} // namespace orvelle
