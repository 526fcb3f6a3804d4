// A power cut at any moment of a live recording, its close included: the
// device holds what was there at the last sync and any of the pages written
// since, whole. Every such state opens in every reader with every sample it
// finds intact (a fragment's moof reaches the device only after its media
// data, within one page, and no reader is led past what was on the device),
// plays at least what the sync before had made durable, and loses at most
// the last two fragments.
#include "tests/mp4/logged_recording.h"
#include "tests/mp4/outside_readers.h"
#include "tests/mp4/test_files.h"
#include "tests/mp4/written_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace orvelle::test {
namespace {

// At most the fragment being recorded and the one completed before it,
// about a second each.
constexpr double MostSecondsLost = 2.0 + 0.2;

TEST(PowerCut, LeavesAFileThatOpensAndPlaysWhatWasDurable)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    const std::vector<PowerCutState> states = PowerCutStates(recording.log);
    // What the state at each sync plays: no state after it may play less.
    std::vector<size_t> durableSamples(recording.log.size() + 1, 0);
    std::vector<double> losses;
    std::vector<std::filesystem::path> playable;
    std::vector<Found> found;
    std::vector<const PowerCutState*> named;
    for (const PowerCutState& state : states) {
        SCOPED_TRACE(state.name);
        const std::filesystem::path path =
            OutputDirectory("mp4") / ("power-cut-" + std::to_string(losses.size()) + ".mp4");
        WriteState(path, state.bytes);
        std::optional<Found> read;
        try {
            read = ReadAsAPlayerWould(path);
        } catch (const std::runtime_error&) {
        }
        const size_t atTheSync = durableSamples[state.durable];
        if (!read) {
            EXPECT_EQ(atTheSync, 0u) << "no movie box where one was on the device";
            losses.push_back(recording.MediaGivenBefore(state.writtenTo, 0));
            continue;
        }
        ExpectWrittenSamples(state.bytes, *read, recording);
        EXPECT_GE(read->Samples(), atTheSync) << "plays less than the sync before made durable";
        losses.push_back(LostSeconds(*read, recording, state.writtenTo));
        if (state.name.find("every page written") != std::string::npos) {
            durableSamples[state.writtenTo] = read->Samples();
        }
        if (read->Samples() > 0) {
            playable.push_back(path);
            found.push_back(std::move(*read));
            named.push_back(&state);
        }
    }
    ASSERT_FALSE(playable.empty());
    const std::vector<OutsidePlayback> played = PlayInOutsideReaders(playable);
    for (size_t i = 0; i < playable.size(); ++i) {
        ExpectPlaysWhatIsFound(played[i], found[i], named[i]->name);
    }

    std::sort(losses.begin(), losses.end());
    const double median = losses[losses.size() / 2];
    std::printf("power cuts: %zu states, loss median %.2f s, at most %.2f s\n", losses.size(), median, losses.back());
    RecordProperty("loss_median_ms", static_cast<int>(median * 1000));
    RecordProperty("loss_most_ms", static_cast<int>(losses.back() * 1000));
    EXPECT_LE(losses.back(), MostSecondsLost);
}

} // namespace
} // namespace orvelle::test
