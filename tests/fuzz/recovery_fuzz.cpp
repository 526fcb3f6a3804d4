// Any bytes as a partial file for the recovery's reader. Besides not
// crashing, a file it reads must hold tracks with a time scale, every sample
// whose bytes are all in the file, and decode ends that add the samples'
// durations up.
#include "mp4/recovery/partial_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace {

using namespace orvelle::mp4;

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

class MemoryFile final : public SourceFile {
public:
    explicit MemoryFile(std::span<const uint8_t> bytes) : bytes(bytes) {}

    size_t ReadAt(uint64_t offset, std::span<uint8_t> into) override
    {
        if (offset >= bytes.size() || into.empty()) {
            return 0;
        }
        const size_t count = std::min<uint64_t>(into.size(), bytes.size() - offset);
        std::memcpy(into.data(), bytes.data() + offset, count);
        return count;
    }

    uint64_t Size() const override { return bytes.size(); }

private:
    std::span<const uint8_t> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    MemoryFile file(input);
    PartialFile partial;
    std::string reason;
    if (ReadPartialFile(file, partial, reason) != PartialFileRead::Read) {
        Require(!reason.empty() || size > 0);
        return 0;
    }
    for (const RecordedTrack& track : partial.movie.tracks) {
        Require(track.timeScale != 0);
        uint64_t decodeEnd = 0;
        for (const RecordedSample& sample : track.samples) {
            Require(sample.offset <= size && sample.size <= size - sample.offset);
            decodeEnd += sample.duration;
        }
        Require(decodeEnd == track.decodeEnd);
    }
    return 0;
}
