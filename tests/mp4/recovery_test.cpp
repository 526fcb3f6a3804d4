// A partial file recovered into a finished one: from a recording killed at
// any operation or cut by a power cut, every sample that a player finds in
// it, byte for byte with its timing, in a plain indexed file that plays in
// sync; a finished file or another writer's fragmented one taken as it is;
// and anything else refused with a reason.
#include "mp4/recovery.h"
#include "tests/mp4/logged_recording.h"
#include "tests/mp4/outside_readers.h"
#include "tests/mp4/test_files.h"
#include "tests/mp4/written_file.h"
#include "tests/support/box_reader.h"
#include "tests/support/fragment_index.h"
#include "tests/support/process.h"
#include "tests/support/readers.h"
#include "tests/support/recording_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle::test {
namespace {

// The types in file order, so that a comparison checks the sequence as well as the presence of
// boxes.
std::vector<std::string> TopLevelTypes(const std::filesystem::path& path)
{
    std::vector<std::string> types;
    for (const Box& box : TopLevelBoxes(path)) {
        types.push_back(box.type);
    }
    return types;
}

// The recovered file is a plain indexed one: no fragments, no moof; and its
// samples are those found, each with the same bytes and timing.
void ExpectRecoveredAsFound(const std::filesystem::path& recovered, const Found& found,
                            const std::vector<uint8_t>& partial, const std::string& state)
{
    SCOPED_TRACE(state);
    // Comparing the whole list rules out a moof, a second mdat or any extra box at once, and
    // requires the index to come last.
    EXPECT_EQ(TopLevelTypes(recovered), (std::vector<std::string>{"ftyp", "mdat", "moov"}));
    const LoadedBox moov(recovered, "moov");
    EXPECT_FALSE(HasBox(*moov, "mvex"));
    // Sample offsets count from the start of the file that holds them, so each set of tracks goes
    // with the bytes of its own file.
    ExpectSameSamples(found.tracks, partial, ReadTrackIndexes(*moov), ReadFileBytes(recovered));
}

// Names from here share one directory and one prefix, so each test has to pick names that no other
// test uses.
std::filesystem::path Scratch(const std::string& name)
{
    return OutputDirectory("mp4") / ("recovery-" + name);
}

// Recovers `state` (written to a file of its own); the result, and where
// the recovered file is.
RecoveryResult Recover(const std::vector<uint8_t>& state, const std::string& name, std::filesystem::path& recovered)
{
    const std::filesystem::path partial = Scratch(name + ".partial");
    WriteState(partial, state);
    recovered = Scratch(name + ".mp4");
    // An output left by an earlier run would otherwise be taken for the result of this one.
    std::filesystem::remove(recovered);
    return RecoverMp4File(partial.string().c_str(), recovered.string().c_str());
}

// Steps through the log one operation at a time and holds two readings of the same state against
// each other: what ReadAsAPlayerWould finds in it, and what the recovered file contains. The loop
// runs from 0, before anything was written, to log.size(), the complete recording, hence the <=.
TEST(Recovery, OfARecordingKilledAtAnyOperationKeepsEverySampleItsFragmentsHeld)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    const std::vector<FileOperation>& log = recording.log;
    size_t recovered = 0;
    std::vector<std::filesystem::path> played;
    std::vector<Found> expected;
    for (size_t operation = 0; operation <= log.size(); ++operation) {
        const std::vector<uint8_t> state = FileAfter(log, operation, 0);
        const std::string name = "killed-" + std::to_string(operation);
        WriteState(Scratch(name + ".state"), state);
        // When the read throws, `found` stays empty, so a state that cannot be read and one that
        // holds no samples take the same branch below.
        Found found;
        try {
            found = ReadAsAPlayerWould(Scratch(name + ".state"));
        } catch (const std::runtime_error&) {
        }
        std::filesystem::path path;
        const RecoveryResult result = Recover(state, name, path);
        // With nothing to save, any outcome but Recovered will do, as long as it comes with a
        // reason.
        if (found.Samples() == 0) {
            EXPECT_NE(result.outcome, RecoveryOutcome::Recovered) << "operation " << operation;
            EXPECT_FALSE(result.reason.empty());
            continue;
        }
        // Stops the whole test on failure, since the checks that follow read the recovered file.
        ASSERT_EQ(result.outcome, RecoveryOutcome::Recovered) << "operation " << operation << ": " << result.reason;
        ExpectRecoveredAsFound(path, found, state, "operation " + std::to_string(operation));
        ++recovered;
        // Every sixth state and the last two also go to the outside readers, if they held samples.
        // For a log of 100 operations the candidates are 0, 6, 12 and so on to 96, then 99 and
        // 100.
        if (operation % 6 == 0 || operation + 1 >= log.size()) {
            played.push_back(path);
            expected.push_back(found);
        }
    }
    // Without this the test would pass even if every state had taken the branch for no samples.
    EXPECT_GT(recovered, 10u);
    // Played after the loop in one call, so that the files can be read side by side; played[i] and
    // expected[i] were pushed together and belong to the same state.
    const std::vector<OutsidePlayback> playbacks = PlayInOutsideReaders(played);
    for (size_t i = 0; i < played.size(); ++i) {
        ExpectPlaysWhatIsFound(playbacks[i], expected[i], played[i].string());
    }
}

// The same comparison as for a killed recording, over the states of PowerCutStates. These differ
// in which pages reached the device, so they include files that no sequence of whole operations
// would leave.
TEST(Recovery, OfAPowerCutKeepsEverySampleFoundInWhatTheDeviceHeld)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    size_t index = 0;
    for (const PowerCutState& state : PowerCutStates(recording.log)) {
        // The running index keeps the files of different states apart; the state's own name serves
        // for the messages.
        const std::string name = "power-" + std::to_string(index++);
        WriteState(Scratch(name + ".state"), state.bytes);
        Found found;
        try {
            found = ReadAsAPlayerWould(Scratch(name + ".state"));
        } catch (const std::runtime_error&) {
        }
        std::filesystem::path path;
        const RecoveryResult result = Recover(state.bytes, name, path);
        if (found.Samples() == 0) {
            EXPECT_NE(result.outcome, RecoveryOutcome::Recovered) << state.name;
            continue;
        }
        ASSERT_EQ(result.outcome, RecoveryOutcome::Recovered) << state.name << ": " << result.reason;
        ExpectRecoveredAsFound(path, found, state.bytes, state.name);
    }
}

// A recovered recording killed after two seconds presents its tracks where
// the finished recording does: the audio a quarter of a second late.
TEST(Recovery, KeepsTheTracksInSync)
{
    const LoggedRecording& recording = LiveRecordingWithBFrames();
    // The count goes to FileAfter as the place to cut, so a zero would mean a cut before the first
    // write; the next line rules that out.
    const size_t afterSecond = OperationsThroughShown(recording.log, "moof", 2);
    ASSERT_NE(afterSecond, 0u);
    std::filesystem::path cut;
    ASSERT_EQ(Recover(FileAfter(recording.log, afterSecond, 0), "in-sync", cut).outcome, RecoveryOutcome::Recovered);
    std::filesystem::path whole;
    // The complete log goes through Recover too, so both files that are compared have been written
    // by the recovery. The start times of this one are then held against ffmpeg's reference, which
    // ties the result to a file the library did not write.
    ASSERT_EQ(Recover(FileAfter(recording.log, recording.log.size(), 0), "whole", whole).outcome,
              RecoveryOutcome::Recovered);
    ExpectTimedAsTheWhole(cut, whole);
    const ProbedFile recovered = Probe(whole);
    const ProbedFile reference = Probe(recording.reference);
    // The loop indexes both lists with one counter, so their lengths must agree first.
    ASSERT_EQ(recovered.streams.size(), reference.streams.size());
    for (size_t s = 0; s < recovered.streams.size(); ++s) {
        EXPECT_DOUBLE_EQ(recovered.streams[s].startSeconds, reference.streams[s].startSeconds) << "stream " << s;
    }
}

// Files that other writers made: a finished MP4 and a fragmented one of
// ffmpeg's are plain ISO files, taken whole.
TEST(Recovery, TakesAnotherWritersFinishedAndFragmentedFiles)
{
    const std::filesystem::path reference = LiveRecordingWithBFrames().reference;
    const std::filesystem::path fragmented = Scratch("ffmpeg-fragmented.mp4");
    // A stream copy keeps the encoded samples of the reference. The flags put a movie box without
    // samples first and begin a new fragment at key frames, so the samples are described by the
    // fragments.
    const CommandResult made =
        RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(reference.string()) +
                   " -c copy -movflags frag_keyframe+empty_moov " + ShellQuote(fragmented.string()));
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    for (const std::filesystem::path& source : {reference, fragmented}) {
        const std::filesystem::path recovered = Scratch(source.stem().string() + "-recovered.mp4");
        std::filesystem::remove(recovered);
        const RecoveryResult result = RecoverMp4File(source.string().c_str(), recovered.string().c_str());
        ASSERT_EQ(result.outcome, RecoveryOutcome::Recovered) << source << ": " << result.reason;
        const Found found = ReadAsAPlayerWould(source);
        ExpectRecoveredAsFound(recovered, found, ReadFileBytes(source), source.string());
        // The two sources must be read in different ways: the finished file through the index in
        // its movie box, the other through its fragments. This catches a recovery that gets the
        // right samples by the wrong route.
        EXPECT_EQ(result.from, source == reference ? RecoveredFrom::Index : RecoveredFrom::Fragments);
        // Compares the presentation times of the first stream as ffprobe reports them,
        // independently of the box reader used above.
        const std::vector<ProbedPacket> from = ProbePackets(source, 0);
        const std::vector<ProbedPacket> to = ProbePackets(recovered, 0);
        ASSERT_EQ(from.size(), to.size());
        for (size_t p = 0; p < from.size(); ++p) {
            EXPECT_EQ(to[p].pts, from[p].pts) << source << " packet " << p;
        }
    }
}

// One input that must be refused. It is made by ffmpeg if `ffmpegArguments` is set and written
// from `bytes` otherwise; `reason` is a part of the message, not all of it.
struct RefusalCase {
    const char* name;
    const char* ffmpegArguments; // made with ffmpeg from the test pattern; null for `bytes`
    std::vector<uint8_t> bytes;
    RecoveryOutcome outcome;
    const char* reason;
};

// GoogleTest finds this by its name and argument types and prints the row's name instead of the
// raw bytes of the struct.
void PrintTo(const RefusalCase& row, std::ostream* out)
{
    *out << row.name;
}

class RecoveryRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Builds the row's source, tries to recover it, and checks the outcome, the wording of the reason
// and that no output with content is left.
TEST_P(RecoveryRefusals, SayWhy)
{
    const RefusalCase& row = GetParam();
    const std::filesystem::path source = Scratch(RowName(row.name) + ".source");
    if (row.ffmpegArguments != nullptr) {
        // The format has to be named because ffmpeg cannot tell it from the extension .source.
        const CommandResult made = RunCommand("ffmpeg -nostdin -v error -y " + std::string(row.ffmpegArguments) +
                                              " -f mp4 " + ShellQuote(source.string()));
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    } else {
        WriteState(source, row.bytes);
    }
    const std::filesystem::path recovered = Scratch(RowName(row.name) + ".mp4");
    std::filesystem::remove(recovered);
    const RecoveryResult result = RecoverMp4File(source.string().c_str(), recovered.string().c_str());
    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
    // An empty output is accepted. The order matters: this form of file_size throws for a file
    // that does not exist.
    EXPECT_FALSE(std::filesystem::exists(recovered) && std::filesystem::file_size(recovered) > 0);
}

// The second row is a complete box: its size field says 16, and 16 bytes are given, so the refusal
// is for the missing movie and not for a truncated box. The last two rows are valid MP4 files
// whose codecs are refused. The names contain spaces, which GoogleTest does not allow in test
// names, so they pass through RowName.
INSTANTIATE_TEST_SUITE_P(
    Files, RecoveryRefusals,
    ::testing::Values(
        RefusalCase{
            "text", nullptr, {'h', 'e', 'l', 'l', 'o', '\n'}, RecoveryOutcome::NotRecoverable, "not an MP4 file"},
        RefusalCase{"a file type box alone",
                    nullptr,
                    {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0},
                    RecoveryOutcome::NotRecoverable,
                    "holds no movie box"},
        RefusalCase{"MPEG-4 part 2 video",
                    "-f lavfi -i testsrc2=size=160x120:rate=10 -t 1 -c:v mpeg4",
                    {},
                    RecoveryOutcome::NotRecoverable,
                    "holds 'mp4v' samples"},
        RefusalCase{"MP3 audio",
                    "-f lavfi -i sine=sample_rate=44100 -t 1 -c:a libmp3lame",
                    {},
                    RecoveryOutcome::NotRecoverable,
                    "is not AAC"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return RowName(info.param.name); });

// A source that cannot be opened has an outcome of its own, Unreadable, apart from NotRecoverable
// for contents that were read and refused. The path is removed first in case something was left
// there.
TEST(Recovery, OfAFileThatCannotBeOpenedSaysWhy)
{
    const std::filesystem::path absent = Scratch("absent.partial");
    std::filesystem::remove(absent);
    const RecoveryResult result = RecoverMp4File(absent.string().c_str(), Scratch("absent.mp4").string().c_str());
    EXPECT_EQ(result.outcome, RecoveryOutcome::Unreadable);
    EXPECT_NE(result.reason.find("cannot be opened"), std::string::npos) << result.reason;
}

} // namespace
} // namespace orvelle::test
