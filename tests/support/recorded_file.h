// What a finished recording holds, read back with the project's box reader:
// the top-level boxes must fill the file exactly and hold one movie box, no
// longer fragmented, and every sample of the index must lie inside an mdat.
// Any valid order is taken: the movie box before or after the media data, and
// free or skip boxes anywhere (libmp4v2 ends a file with one).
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
