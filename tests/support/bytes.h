// The tests' one name for a run of bytes they own: what they build, write,
// read back and compare.
#pragma once

#include <cstdint>
#include <vector>

namespace orvelle::test {

using Bytes = std::vector<std::uint8_t>;

} // namespace orvelle::test
