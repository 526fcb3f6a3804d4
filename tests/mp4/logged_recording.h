// A live recording whose every file operation is logged, for the tests that
// rebuild the file as a kill or a power cut would have left it: ffmpeg's
// encode of four seconds with B-frames and audio a quarter of a second
// late, written through the library with its edits given first, on a clock
// that reads each sample's decode time as it is written. And what a player
// finds in any state of that file.
#pragma once

#include "tests/mp4/written_file.h"
#include "tests/support/track_index.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvelle::test {

struct LoggedRecording {
    std::filesystem::path reference;
    std::vector<TrackIndex> tracks; // the reference's, whose samples were written in turn
    std::vector<uint8_t> referenceBytes;
    std::vector<FileOperation> log;
    size_t closeStart = 0; // the log's length when MP4Close began

    struct Written {
        size_t operationsBefore; // the log's length when the sample was given
        size_t track;
        double decodeEnd; // seconds
    };
    std::vector<Written> samples;

    // The decode end of the track's samples given before the log had
    // `operations` operations, in seconds.
    double MediaGivenBefore(size_t operations, size_t track) const;
};

// Made once per test program.
const LoggedRecording& LiveRecordingWithBFrames();

// What a player finds in a file: the fragments' samples when the first
// movie box announces fragments, the movie box's tables otherwise.
struct Found {
    std::vector<TrackIndex> tracks;
    size_t fragments = 0;
    bool fragmented = false;

    size_t Samples() const;
};

// Throws std::runtime_error when the file holds no movie box that reads.
Found ReadAsAPlayerWould(const std::filesystem::path& path);

// Every sample found is the one written in its place, with its timing;
// reports through GoogleTest.
void ExpectWrittenSamples(const std::vector<uint8_t>& file, const Found& found, const LoggedRecording& recording);

// How much of what was given before the log had `operations` operations a
// player does not find, in seconds of the track that lost most.
double LostSeconds(const Found& found, const LoggedRecording& recording, size_t operations);

// Writes `bytes` as the file at `path`.
void WriteState(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

} // namespace orvelle::test
