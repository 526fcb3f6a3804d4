// What a finished recording holds, read back with the project's box reader:
// the file must be ftyp, mdat and moov filling it exactly, with every sample
// of the index inside mdat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvelle::test {

struct RecordedFile {
    bool readable = false;
    std::string problem; // why not, when not readable
    std::size_t videoSamples = 0;
    std::size_t audioSamples = 0;
    std::uint64_t videoTicks = 0; // the video samples' durations added up
};

RecordedFile ReadRecordedFile(const std::filesystem::path& path);

} // namespace orvelle::test
