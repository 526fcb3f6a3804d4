/*
 * Judges a finished MP4 file by its box layout and counts its samples. ReadRecordedFile passes an
 * empty result to CheckLayout, which fills in the counts as it walks the tracks and throws at the
 * first rule the file breaks. The catch turns the exception into text in the result, so a caller
 * learns of a bad file from readable and problem and not from a throw.
 */
#include "tests/support/recorded_file.h"

#include "tests/support/box_reader.h"
#include "tests/support/track_index.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvelle::test {

namespace {

// The lower bound skips the box header: an mdat at offset 29 with an 8-byte header and size 11
// holds samples only from byte 37 up to 40.
bool InsideMediaData(const std::vector<Box>& boxes, const IndexedSample& sample)
{
    return std::any_of(boxes.begin(), boxes.end(), [&](const Box& box) {
        return box.type == "mdat" && sample.offset >= box.offset + box.headerSize &&
               sample.offset + sample.size <= box.offset + box.size;
    });
}

void CheckLayout(const std::filesystem::path& path, RecordedFile& recorded)
{
    const std::vector<Box> boxes = TopLevelBoxes(path);
    std::uint64_t covered = 0;
    for (const Box& box : boxes) {
        covered += box.size;
    }
    if (covered != std::filesystem::file_size(path)) {
        throw std::runtime_error("the top-level boxes do not fill the file");
    }
    const auto movies = std::count_if(boxes.begin(), boxes.end(), [](const Box& box) { return box.type == "moov"; });
    if (movies != 1) {
        throw std::runtime_error(std::to_string(movies) + " movie boxes at the top level, not one");
    }
    const LoadedBox moov(path, "moov");
    if (HasBox(*moov, "mvex")) {
        throw std::runtime_error("the file is still fragmented");
    }
    for (const TrackIndex& track : ReadTrackIndexes(*moov)) {
        for (const IndexedSample& sample : track.samples) {
            if (!InsideMediaData(boxes, sample)) {
                throw std::runtime_error("a sample lies outside mdat");
            }
        }
        // Every handler other than "vide" is counted as audio.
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
        // Tracks counted before the throw are wiped, so an unreadable file reports zeros.
        recorded = RecordedFile{};
        recorded.problem = error.what();
    }
    return recorded;
}

} // namespace orvelle::test
