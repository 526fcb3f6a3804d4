/*
 * Finds the first track with the wanted handler through the index built from the file's moov box,
 * then seeks to each of its samples and copies the bytes out in index order.
 */
#include "tests/support/track_samples.h"

#include "tests/support/box_reader.h"
#include "tests/support/track_index.h"

#include <fstream>
#include <stdexcept>

namespace orvelle::test {

std::vector<std::vector<uint8_t>> ReadTrackSamples(const std::filesystem::path& path, const std::string& handler)
{
    std::vector<uint8_t> movieBytes;
    const Box moov = LoadTopLevelBox(path, "moov", movieBytes);
    std::ifstream file(path, std::ios::binary);
    for (const TrackIndex& track : ReadTrackIndexes(moov)) {
        if (track.handler != handler) {
            continue;
        }
        std::vector<std::vector<uint8_t>> samples;
        for (const IndexedSample& sample : track.samples) {
            // Read in place: the reference is used only until the next emplace_back, which may
            // move the elements.
            std::vector<uint8_t>& bytes = samples.emplace_back(sample.size);
            file.seekg(static_cast<std::streamoff>(sample.offset));
            if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
                throw std::runtime_error(path.string() + ": a sample lies past the end of the file");
            }
        }
        // Later tracks with the same handler are not looked at.
        return samples;
    }
    return {};
}

} // namespace orvelle::test
