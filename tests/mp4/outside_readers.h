// What the three readers that nobody here wrote make of a state of a
// recording: whether each opens it, and how many samples of each track it
// plays. Many states are read at once, a few readers side by side.
#pragma once

#include "tests/mp4/logged_recording.h"
#include "tests/support/readers.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle::test {

struct OutsidePlayback {
    std::string refusal; // which reader refused the file, and why; empty when all three opened it
    std::vector<int64_t> ffprobeFrames;
    std::string decodeErrors; // ffmpeg's
    GstreamerPlayback gstreamer;
    std::vector<uint64_t> mp4boxSamples;
};

std::vector<OutsidePlayback> PlayInOutsideReaders(const std::vector<std::filesystem::path>& paths);

// Every reader opened the file and plays what `found` holds, track by track;
// reports through GoogleTest, naming `state`.
void ExpectPlaysWhatIsFound(const OutsidePlayback& played, const Found& found, const std::string& state);

} // namespace orvelle::test
