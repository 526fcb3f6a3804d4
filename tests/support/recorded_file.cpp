#include "tests/support/recorded_file.h"

#include "tests/support/box_reader.h"
#include "tests/support/track_index.h"

#include <stdexcept>
#include <vector>

namespace orvelle::test {

namespace {

void CheckLayout(const std::filesystem::path& path, RecordedFile& recorded)
{
    const std::vector<Box> boxes = TopLevelBoxes(path);
    std::uint64_t covered = 0;
    const Box* mdat = nullptr;
    for (const Box& box : boxes) {
        covered += box.size;
        if (box.type == "mdat") {
            mdat = &box;
        }
    }
    if (covered != std::filesystem::file_size(path) || mdat == nullptr) {
        throw std::runtime_error("the top-level boxes do not fill the file");
    }
    const LoadedBox moov(path, "moov");
    for (const TrackIndex& track : ReadTrackIndexes(*moov)) {
        for (const IndexedSample& sample : track.samples) {
            const bool insideMdat = sample.offset >= mdat->offset + mdat->headerSize &&
                                    sample.offset + sample.size <= mdat->offset + mdat->size;
            if (!insideMdat) {
                throw std::runtime_error("a sample lies outside mdat");
            }
        }
        if (track.handler == "vide") {
            recorded.videoSamples += track.samples.size();
            for (const IndexedSample& sample : track.samples) {
                recorded.videoTicks += sample.duration;
            }
        } else {
            recorded.audioSamples += track.samples.size();
        }
    }
}

} // namespace

RecordedFile ReadRecordedFile(const std::filesystem::path& path)
{
    RecordedFile recorded;
    try {
        CheckLayout(path, recorded);
        recorded.readable = true;
    } catch (const std::exception& error) {
        recorded = RecordedFile{};
        recorded.problem = error.what();
    }
    return recorded;
}

} // namespace orvelle::test
