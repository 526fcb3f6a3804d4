/*
 * Plays files in outside readers and holds the results against an index. PlayInOutsideReaders runs
 * Play for each path on a thread of its own, a batch at a time, and returns results in the order
 * of the paths. ExpectPlaysWhatIsFound then compares one result with the tracks found in that same
 * file.
 */
#include "tests/mp4/outside_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>

namespace orvelle::test {
namespace {

OutsidePlayback Play(const std::filesystem::path& path)
{
    OutsidePlayback played;
    try {
        for (const ProbedStream& stream : Probe(path).streams) {
            played.ffprobeFrames.push_back(stream.readFrames);
        }
        played.decodeErrors = DecodeErrors(path);
        played.gstreamer = PlayWithGstreamer(path, {.video = true, .audio = true});
        for (const ParsedTrack& track : ParseWithMp4BoxJs(path).tracks) {
            played.mp4boxSamples.push_back(track.samples);
        }
    } catch (const std::runtime_error& error) {
        // The readers run in turn, so the fields after the one that threw keep their initial
        // values.
        played.refusal = error.what();
    }
    return played;
}

} // namespace

std::vector<OutsidePlayback> PlayInOutsideReaders(const std::vector<std::filesystem::path>& paths)
{
    // hardware_concurrency() may be 0, hence the lower bound of 1; 12 threads give 3.
    const size_t sideBySide = std::clamp<size_t>(std::thread::hardware_concurrency() / 4, 1, 4);
    std::vector<OutsidePlayback> played(paths.size());
    for (size_t first = 0; first < paths.size(); first += sideBySide) {
        std::vector<std::future<OutsidePlayback>> running;
        for (size_t i = first; i < std::min(paths.size(), first + sideBySide); ++i) {
            running.push_back(std::async(std::launch::async, Play, paths[i]));
        }
        // get() waits, so one batch ends before the next starts: ten paths at four a time run as
        // 4, 4 and 2.
        for (size_t i = 0; i < running.size(); ++i) {
            played[first + i] = running[i].get();
        }
    }
    return played;
}

void ExpectPlaysWhatIsFound(const OutsidePlayback& played, const Found& found, const std::string& state)
{
    SCOPED_TRACE(state);
    ASSERT_EQ(played.refusal, "");
    std::vector<int64_t> counts;
    for (const TrackIndex& track : found.tracks) {
        counts.push_back(static_cast<int64_t>(track.samples.size()));
    }
    EXPECT_EQ(played.ffprobeFrames, counts);
    EXPECT_EQ(played.decodeErrors, "");
    EXPECT_EQ(played.gstreamer.errors, "");
    // The video must be the first track and the audio the second.
    EXPECT_EQ(played.gstreamer.pictures, counts.empty() ? 0 : counts[0]);
    EXPECT_EQ(played.gstreamer.audioBuffers, counts.size() < 2 ? 0 : counts[1]);
    EXPECT_EQ(std::vector<int64_t>(played.mp4boxSamples.begin(), played.mp4boxSamples.end()), counts);
}

} // namespace orvelle::test
