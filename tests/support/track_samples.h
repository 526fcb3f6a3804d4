// The bytes of each sample of a finished file's track, read back through its
// sample index, for checking which samples a recording holds and in what
// order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle::test {

// The samples of the first track whose handler is `handler` ("vide", "soun"),
// in decode order; none when the file has no such track. Throws
// std::runtime_error for a file that cannot be read.
std::vector<std::vector<uint8_t>> ReadTrackSamples(const std::filesystem::path& path, const std::string& handler);

} // namespace orvelle::test
