// A recording killed at any moment (a crash, kill -9) plays up to its last
// complete fragment, with the samples it was given: the file is rebuilt as
// it stood after every operation on it, and in the middle of every write,
// during the recording and during the close. No state of the close plays
// less than the one before it, and every one plays in the outside readers.
#include "tests/mp4/logged_recording.h"
#include "tests/mp4/outside_readers.h"
#include "tests/mp4/written_file.h"
#include "tests/support/box_reader.h"
#include "tests/support/readers.h"
#include "tests/support/recording_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace orvelle::test {
namespace {

// The close's one header that makes everything before the index one mdat.
bool MakesOneMediaData(const FileOperation& operation)
{
    return Shows(operation, "mdat") && operation.offset == 24;
}

// Whole operations, and writes cut after their first byte, at every eighth
// of the way and before their last byte; headers of 8 bytes are written
// whole or not at all.
std::vector<size_t> CutsOf(const std::vector<FileOperation>& log, size_t operation)
{
    std::vector<size_t> cuts = {0};
    if (operation < log.size() && log[operation].bytes.size() > 8) {
        const size_t size = log[operation].bytes.size();
        for (size_t eighth = 1; eighth < 8; ++eighth) {
            cuts.push_back(size * eighth / 8);
        }
        cuts.insert(cuts.end(), {1, size - 1});
    }
    return cuts;
}

std::filesystem::path StatePath(const std::string& name)
{
    return OutputDirectory("mp4") / ("killed-" + name + ".mp4");
}

TEST(KilledRecording, PlaysUpToItsLastShownFragmentWhereverItIsCut)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    const std::vector<FileOperation>& log = recording.log;
    size_t shownFragments = 0;
    bool indexInUse = false;
    size_t foundBefore = 0;
    std::vector<double> losses;
    for (size_t operation = 0; operation <= log.size(); ++operation) {
        for (const size_t partial : CutsOf(log, operation)) {
            SCOPED_TRACE("operation " + std::to_string(operation) + " + " + std::to_string(partial));
            const std::vector<uint8_t> bytes = FileAfter(log, operation, partial);
            const std::filesystem::path path = StatePath("state");
            WriteState(path, bytes);
            if (shownFragments == 0 && !indexInUse) {
                // No movie box yet, or a description of tracks without samples.
                try {
                    EXPECT_EQ(ReadAsAPlayerWould(path).Samples(), 0u);
                } catch (const std::runtime_error&) {
                }
                continue;
            }
            Found found;
            ASSERT_NO_THROW(found = ReadAsAPlayerWould(path));
            ExpectWrittenSamples(bytes, found, recording);
            EXPECT_GE(found.Samples(), foundBefore) << "a later state plays less";
            if (partial == 0) {
                foundBefore = found.Samples();
                losses.push_back(LostSeconds(found, recording, operation));
            }
            EXPECT_EQ(found.fragmented, !indexInUse);
            if (indexInUse) {
                ASSERT_EQ(found.tracks.size(), 2u);
                EXPECT_EQ(found.tracks[0].samples.size(), recording.tracks[0].samples.size());
                EXPECT_EQ(found.tracks[1].samples.size(), recording.tracks[1].samples.size());
            } else {
                EXPECT_EQ(found.fragments, shownFragments);
            }
        }
        if (operation < log.size()) {
            shownFragments += Shows(log[operation], "moof") ? 1 : 0;
            indexInUse = indexInUse || MakesOneMediaData(log[operation]);
        }
    }
    EXPECT_TRUE(indexInUse);
    ASSERT_FALSE(losses.empty());
    std::sort(losses.begin(), losses.end());
    std::printf("kills: %zu states with a fragment, loss median %.2f s, at most %.2f s\n", losses.size(),
                losses[losses.size() / 2], losses.back());
    EXPECT_LE(losses.back(), 1.2) << "a kill costs more than the fragment being recorded";
}

// The top-level box types of a file.
std::vector<std::string> TopLevelTypes(const std::filesystem::path& path)
{
    std::vector<std::string> types;
    for (const Box& box : TopLevelBoxes(path, FileEnd::CutShort)) {
        types.push_back(box.type);
    }
    return types;
}

TEST(KilledClose, PlaysEverythingItPlayedBeforeInEveryOutsideReaderAtEveryWrite)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    const std::vector<FileOperation>& log = recording.log;
    struct State {
        std::string name;
        std::filesystem::path path;
        Found found;
        bool oneMediaData;
    };
    std::vector<State> states;
    bool oneMediaData = false;
    for (size_t operation = recording.closeStart; operation <= log.size(); ++operation) {
        // Whole operations, and every write longer than a header cut in half.
        std::vector<size_t> cuts = {0};
        if (operation < log.size() && log[operation].bytes.size() > 8) {
            cuts.push_back(log[operation].bytes.size() / 2);
        }
        for (const size_t partial : cuts) {
            const std::string name = "close, operation " + std::to_string(operation) + " + " + std::to_string(partial);
            const std::filesystem::path path = StatePath("close-" + std::to_string(states.size()));
            const std::vector<uint8_t> bytes = FileAfter(log, operation, partial);
            WriteState(path, bytes);
            Found found;
            ASSERT_NO_THROW(found = ReadAsAPlayerWould(path)) << name;
            ExpectWrittenSamples(bytes, found, recording);
            states.push_back({name, path, std::move(found), oneMediaData});
        }
        if (operation < log.size()) {
            oneMediaData = oneMediaData || MakesOneMediaData(log[operation]);
        }
    }
    ASSERT_GE(states.size(), 2u);
    const size_t atTheStart = states.front().found.Samples();
    EXPECT_GT(atTheStart, 0u);
    for (size_t i = 1; i < states.size(); ++i) {
        EXPECT_GE(states[i].found.Samples(), states[i - 1].found.Samples()) << states[i].name;
    }
    EXPECT_EQ(states.back().found.Samples(), recording.tracks[0].samples.size() + recording.tracks[1].samples.size());

    std::vector<std::filesystem::path> paths;
    for (const State& state : states) {
        paths.push_back(state.path);
    }
    const std::vector<OutsidePlayback> played = PlayInOutsideReaders(paths);
    for (size_t i = 0; i < states.size(); ++i) {
        ExpectPlaysWhatIsFound(played[i], states[i].found, states[i].name);
        if (states[i].oneMediaData) {
            // A plain indexed file, as any reader of indexed files takes it.
            EXPECT_EQ(TopLevelTypes(states[i].path), (std::vector<std::string>{"ftyp", "mdat", "moov"}))
                << states[i].name;
        }
    }
}

// Where the named moments of the recording are in the log.
struct Moment {
    const char* name;
    size_t operations;
    size_t partial;
};

std::vector<Moment> NamedMoments(const std::vector<FileOperation>& log)
{
    const auto find = [&log](size_t from, auto&& matches) {
        for (size_t i = from; i < log.size(); ++i) {
            if (matches(log[i])) {
                return i;
            }
        }
        ADD_FAILURE() << "the log lacks a moment the test looks for";
        return log.size();
    };
    const auto isWrite = [](const FileOperation& operation) { return operation.kind == FileOperation::Kind::Write; };
    const size_t firstMoof = find(0, [](const FileOperation& o) { return Shows(o, "moof"); });
    const size_t data =
        find(firstMoof + 1, [&](const FileOperation& o) { return isWrite(o) && o.bytes.size() > 4096; });
    const size_t moofBody = find(data + 1, [&](const FileOperation& o) { return isWrite(o) && o.bytes.size() > 16; });
    const size_t secondMoof = find(moofBody, [](const FileOperation& o) { return Shows(o, "moof"); });
    return {
        {"one fragment", firstMoof + 1, 0},
        {"inside the second fragment's media data", data, log[data].bytes.size() / 2},
        {"inside the second fragment's moof", moofBody, log[moofBody].bytes.size() / 2},
        {"two fragments", secondMoof + 1, 0},
    };
}

TEST(KilledRecording, PlaysInOutsideReadersWhileItIsRecorded)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    std::vector<std::filesystem::path> paths;
    std::vector<Found> found;
    const std::vector<Moment> moments = NamedMoments(recording.log);
    for (const Moment& moment : moments) {
        const std::filesystem::path path = StatePath("moment-" + std::to_string(paths.size()));
        WriteState(path, FileAfter(recording.log, moment.operations, moment.partial));
        found.push_back(ReadAsAPlayerWould(path));
        EXPECT_GT(found.back().Samples(), 0u) << moment.name;
        paths.push_back(path);
    }
    const std::vector<OutsidePlayback> played = PlayInOutsideReaders(paths);
    for (size_t i = 0; i < moments.size(); ++i) {
        ExpectPlaysWhatIsFound(played[i], found[i], moments[i].name);
    }
}

// Cut after two fragments, the recording presents its samples at the times
// the finished one does: the B-frames from their first presented picture,
// the audio a quarter of a second late.
TEST(KilledRecording, PlaysItsTracksInSync)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    const size_t afterSecond = OperationsThroughShown(recording.log, "moof", 2);
    ASSERT_NE(afterSecond, 0u);
    const std::filesystem::path cut = StatePath("in-sync");
    const std::filesystem::path finished = StatePath("finished");
    WriteState(cut, FileAfter(recording.log, afterSecond, 0));
    WriteState(finished, FileAfter(recording.log, recording.log.size(), 0));
    ExpectTimedAsTheWhole(cut, finished);
    EXPECT_EQ(DecodeErrors(cut), "");
}

} // namespace
} // namespace orvelle::test
