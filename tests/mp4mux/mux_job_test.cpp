// The whole job in this process, against the module loaded by path as
// mp4mux loads it: the results and messages of each ending, and the module
// free to unload afterwards on every path.
#include "tools/mp4mux/mux_job.h"
#include "tools/mp4mux/wide_text.h"

#include "platform/native/testing/faults.h"
#include "tests/mp4mux/stream_fixtures.h"
#include "tests/support/media.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace orvelle::test {
namespace {

// Keeps what the job says by kind and in the order it came, so that a test can check the count as
// well as the text. It says yes to showing progress, so a job here reports as it would to a
// console that shows it.
class RecordingConsole final : public JobConsole {
public:
    bool ShowsProgress() const override { return true; }
    void Progress(const std::string& line) override { progress.push_back(line); }
    void EndProgress() override { ++progressEnds; }
    void Summary(const std::string& line) override { summaries.push_back(line); }
    void Warning(const std::string& line) override { warnings.push_back(line); }
    void Error(const std::string& line) override { errors.push_back(line); }

    std::vector<std::string> progress;
    int progressEnds = 0;
    std::vector<std::string> summaries;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned. The job can then open the file and find every byte in it.
std::filesystem::path Written(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A folder of its own for one test, empty.
std::filesystem::path FreshFolder(const std::string& name)
{
    // Removed first and then made again: a file left by an earlier run would otherwise turn up in
    // FolderEntries and fail the exact comparisons made with it.
    const std::filesystem::path folder = OutputDirectory("mux_job") / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Names directly in the folder, without their path and not those in subfolders. A directory
// iterator gives no fixed order, so they are sorted, and a list compared with them must be sorted
// too: "in.aac", "in.h264", "out.mp4".
std::vector<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture for each test, so each starts with a newly loaded module and an
// empty console.
class MuxJobTest : public ::testing::Test {
protected:
    MuxJobTest()
    {
        const std::optional<WideString> path = Widen(ORVELLE_MODULE_PATH);
        // An ASSERT returns from the function around it, which a constructor does not allow, hence
        // EXPECT: the test body still runs after a failed load.
        EXPECT_EQ(module.Load(*path), S_OK);
    }

    // Runs the job; afterwards nothing the module made may be alive.
    ExitCode Run(const CommandLine& options)
    {
        // The code is held back until the module has been asked, so the check is made for failed
        // runs as well as good ones. By then the job has returned and its own locals are gone; an
        // object still counted would be a leaked reference.
        const ExitCode code = RunMuxJob(options, module, console);
        EXPECT_EQ(module.CanUnloadNow(), S_OK);
        return code;
    }

    // Loaded once and used for each Run of a test. Under faults that is many runs in a row, so
    // what one leaves alive would also show in those after it.
    FilterModule module;
    RecordingConsole console;
};

TEST_F(MuxJobTest, MuxesBothStreamsAndSummarises)
{
    CommandLine options;
    options.videoPath = Written(OutputDirectory("mux_job") / "job.h264", TinyH264Stream("IPPPPIPPPP")).string();
    options.audioPath = Written(OutputDirectory("mux_job") / "job.aac", TinyAdtsStream(16)).string();
    options.outputPath = (OutputDirectory("mux_job") / "job.mp4").string();
    // The fixture's video has no timing of its own, so this rate is what the summary shows, and it
    // sets the duration: 10 frames at 25 fps are 0.40 s. The audio is shorter: 16 frames of 1024
    // samples at 48000 Hz are about 0.34 s.
    options.frameRate = {25, 1};
    ASSERT_EQ(Run(options), ExitCode::Success) << (console.errors.empty() ? "" : console.errors[0]);
    EXPECT_TRUE(console.errors.empty());
    ASSERT_EQ(console.summaries.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // What follows the duration is not compared.
    EXPECT_EQ(console.summaries[0].rfind(
                  options.outputPath + ": 2 tracks (H.264 Constrained Baseline, 8-bit, 16x16 at 25 fps, 10 frames; "
                                       "AAC 48000 Hz stereo, 16 frames), 0.40 s, ",
                  0),
              0u)
        << console.summaries[0];
    EXPECT_EQ(console.progressEnds, 1);
    EXPECT_GT(std::filesystem::file_size(options.outputPath), 0u);
}

TEST_F(MuxJobTest, QuietGivesNoSummary)
{
    CommandLine options;
    // No video path is set: a job with one stream is valid.
    options.audioPath = Written(OutputDirectory("mux_job") / "quiet.aac", TinyAdtsStream(4)).string();
    options.outputPath = (OutputDirectory("mux_job") / "quiet.mp4").string();
    options.quiet = true;
    ASSERT_EQ(Run(options), ExitCode::Success);
    EXPECT_TRUE(console.summaries.empty());
}

// An input that fails the job, and how it must fail. Empty video or audio means that the stream is
// not given to the job at all, not that its file is empty.
struct Ending {
    const char* name;
    Bytes video;
    Bytes audio;
    const char* output; // in the case's folder
    ExitCode code;
    const char* error; // how the message begins, after the folder
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the row as
// raw bytes.
void PrintTo(const Ending& row, std::ostream* out)
{
    *out << row.name;
}

// MuxJobTest is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class JobEndings : public MuxJobTest, public ::testing::WithParamInterface<Ending> {};

// A failed run leaves the inputs and nothing else: no output, no partial file.
TEST_P(JobEndings, ReleaseEverythingAndSayWhy)
{
    const Ending& ending = GetParam();
    const std::filesystem::path folder = FreshFolder(ending.name);
    CommandLine options;
    std::vector<std::string> inputs;
    if (!ending.video.empty()) {
        options.videoPath = Written(folder / "in.h264", ending.video).string();
        inputs.push_back("in.h264");
    }
    if (!ending.audio.empty()) {
        options.audioPath = Written(folder / "in.aac", ending.audio).string();
        inputs.push_back("in.aac");
    }
    options.outputPath = (folder / ending.output).string();
    // The video is added first, but "in.aac" sorts before "in.h264", as FolderEntries gives them.
    std::sort(inputs.begin(), inputs.end());
    EXPECT_EQ(Run(options), ending.code);
    ASSERT_EQ(console.errors.size(), 1u);
    // The message is joined to the folder as if it were a file name, which gives the full path the
    // job puts in front. The rows stop before a byte position or a system's reason, so only the
    // beginning is compared.
    EXPECT_EQ(console.errors[0].rfind((folder / ending.error).string(), 0), 0u) << console.errors[0];
    // For the output in "absent" this also shows that the job does not create the missing folder.
    EXPECT_EQ(FolderEntries(folder), inputs);
    EXPECT_TRUE(console.summaries.empty());
}

// A stream that loses its sync: bytes that are no ADTS header follow its
// last frame.
Bytes AdtsLosingSync()
{
    Bytes stream = TinyAdtsStream(40);
    // An ADTS header begins with twelve 1 bits, which 0x55 cannot give. Sixteen bytes are more
    // than a whole header takes, so this is not a frame cut short, which would only be a warning.
    stream.insert(stream.end(), 16, 0x55);
    return stream;
}

INSTANTIATE_TEST_SUITE_P(Cases, JobEndings,
                         ::testing::Values(Ending{"BadSliceMidStream", TinyH264Stream("IPPPXPP"), TinyAdtsStream(30),
                                                  "b.mp4", ExitCode::BadInput, "in.h264: the slice header at byte "},
                                           // The audio fails while the video may still be delivering or done: the
                                           // audio is named either way.
                                           Ending{"AudioLosesSync", TinyH264Stream("IPPP"), AdtsLosingSync(),
                                                  "lost.mp4", ExitCode::BadInput, "in.aac: lost sync at byte "},
                                           Ending{"PicturesWiderThanATrackHolds",
                                                  [] {
                                                      // 4097 macroblocks of 16 pixels are 65552 pixels,
                                                      // more than the 65535 that the 16-bit width of an
                                                      // MP4 video sample entry can hold.
                                                      AnnexBStream stream;
                                                      stream.Add(BaselineSps(4097, 1));
                                                      stream.Add(PpsUnit());
                                                      stream.Add(SliceUnit(5, 0, kSliceI));
                                                      return stream.Data();
                                                  }(),
                                                  {},
                                                  "wide.mp4",
                                                  ExitCode::BadInput,
                                                  "in.h264: the sequence parameter set at byte 0 gives pictures of "
                                                  "65552x16"},
                                           Ending{"NoSuchFolder",
                                                  TinyH264Stream("IPPP"),
                                                  {},
                                                  "absent/out.mp4",
                                                  ExitCode::OutputFailed,
                                                  "absent/out.mp4: the output file cannot be created: "}),
                         [](const auto& info) { return std::string(info.param.name); });

// A last frame cut short goes, as a cut picture would stay: the whole frames
// before it are written, and the run says what was left out.
TEST_F(MuxJobTest, AnAudioStreamCutInsideItsLastFrameKeepsEveryWholeFrame)
{
    const std::filesystem::path folder = FreshFolder("AudioCutShort");
    Bytes audio = TinyAdtsStream(40);
    // A 7-byte ADTS header and the payload of the last frame, whose index is 39: 146 bytes. This
    // must follow TinyAdtsStream if its frame sizes change.
    const std::size_t lastFrameBytes = 7 + 100 + 39;
    audio.erase(audio.end() - 20, audio.end());
    CommandLine options;
    options.audioPath = Written(folder / "in.aac", audio).string();
    options.outputPath = (folder / "out.mp4").string();
    ASSERT_EQ(Run(options), ExitCode::Success) << (console.errors.empty() ? "" : console.errors[0]);
    // The stream is already 20 bytes shorter here, so they are added back before the last frame is
    // taken off, which gives the byte where that frame starts. The message then says 126 of its
    // 146 bytes.
    EXPECT_EQ(console.warnings,
              (std::vector<std::string>{options.audioPath + ": the stream ends inside its last frame at byte " +
                                        std::to_string(audio.size() + 20 - lastFrameBytes) + " (" +
                                        std::to_string(lastFrameBytes - 20) + " of its " +
                                        std::to_string(lastFrameBytes) + " bytes), which is left out"}));
    ASSERT_EQ(console.summaries.size(), 1u);
    EXPECT_NE(console.summaries[0].find("39 frames"), std::string::npos) << console.summaries[0];
}

// One picture of 2x2 macroblocks in `slices` slices, after the parameter sets.
Bytes SlicedPictures(std::initializer_list<int> slicesPerPicture)
{
    AnnexBStream stream;
    stream.Add(BaselineSps(2, 2));
    stream.Add(PpsUnit());
    // Cleared only after a whole picture, so that all slices of the first are IDR slices (type 5)
    // and all later ones are P slices (type 1).
    bool first = true;
    for (const int slices : slicesPerPicture) {
        for (int i = 0; i < slices; ++i) {
            stream.Add(first ? SliceUnit(5, static_cast<uint32_t>(i), kSliceI)
                             : SliceUnit(1, static_cast<uint32_t>(i), kSliceP));
        }
        first = false;
    }
    return stream.Data();
}

// Both leading slices start at 0, so they count as two pictures and not as two slices of one. The
// parameter sets come only with the stream joined on behind.
Bytes WithPictureBeforeTheParameterSets()
{
    AnnexBStream lead;
    lead.Add(SliceUnit(1, 0, kSliceP));
    lead.Add(SliceUnit(1, 0, kSliceP));
    Bytes stream = lead.Data();
    const Bytes rest = TinyH264Stream("IPP");
    stream.insert(stream.end(), rest.begin(), rest.end());
    return stream;
}

Bytes CutInsideTheLastSliceHeader()
{
    Bytes stream = TinyH264Stream("IPP");
    AnnexBStream cut;
    // A slice header starts with an Exp-Golomb number, which needs a 1 bit to end its run of
    // zeros. This payload has none, so the data runs out inside the first field.
    cut.Add(MakeNalUnit(1, Bytes{0x00}));
    stream.insert(stream.end(), cut.Data().begin(), cut.Data().end());
    return stream;
}

// The warnings are compared whole and in order, and an empty list means that the run must give
// none.
struct Warned {
    const char* name;
    Bytes video;
    std::vector<std::string> warnings; // after "<video path>: "
};

void PrintTo(const Warned& row, std::ostream* out)
{
    *out << row.name;
}

class JobWarnings : public MuxJobTest, public ::testing::WithParamInterface<Warned> {};

TEST_P(JobWarnings, KeepWhatCanBeKeptAndSaySo)
{
    const Warned& c = GetParam();
    const std::filesystem::path folder = FreshFolder(c.name);
    CommandLine options;
    options.videoPath = Written(folder / "in.h264", c.video).string();
    options.outputPath = (folder / "out.mp4").string();
    // The fixtures have no VUI timing: given a rate, none is assumed.
    options.frameRate = FrameRate{};
    ASSERT_EQ(Run(options), ExitCode::Success) << (console.errors.empty() ? "" : console.errors[0]);
    std::vector<std::string> expected;
    for (const std::string& warning : c.warnings) {
        expected.push_back(options.videoPath + ": " + warning);
    }
    EXPECT_EQ(console.warnings, expected);
    EXPECT_EQ(console.summaries.size(), 1u);
    // The output stands beside the input under its final name, with no temporary file left.
    EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"in.h264", "out.mp4"}));
}

// Missing slices and a header cut short must give the same message, so both rows share it.
constexpr const char* kIncomplete = "the stream ends inside its last picture, which is kept incomplete";

INSTANTIATE_TEST_SUITE_P(
    Cases, JobWarnings,
    ::testing::Values(
        Warned{"Complete", SlicedPictures({4, 4, 4}), {}},
        Warned{"TwoOfFourSlices", SlicedPictures({4, 4, 2}), {kIncomplete}},
        Warned{"CutInsideTheLastSliceHeader", CutInsideTheLastSliceHeader(), {kIncomplete}},
        Warned{"PicturesBeforeTheFirstSps",
               WithPictureBeforeTheParameterSets(),
               {"2 pictures before the first parameter sets (SPS and PPS) dropped: they cannot be decoded"}},
        // A picture between the SPS and the PPS it needs: dropped and counted
        // the same, the SPS kept for the pictures after.
        Warned{"PictureBeforeThePpsItNeeds",
               [] {
                   AnnexBStream stream;
                   // The SPS is not sent again after the PPS, so the last two pictures depend on
                   // the job having kept this one.
                   stream.Add(BaselineSps(1, 1));
                   stream.Add(SliceUnit(1, 0, kSliceP));
                   stream.Add(PpsUnit());
                   stream.Add(SliceUnit(5, 0, kSliceI));
                   stream.Add(SliceUnit(1, 0, kSliceP));
                   return stream.Data();
               }(),
               {"1 picture before the first parameter sets (SPS and PPS) dropped: they cannot be decoded"}},
        Warned{"UnitsAfterTheLastPicture",
               [] {
                   Bytes stream = TinyH264Stream("IPP");
                   AnnexBStream tail;
                   // An SEI belongs to the picture that follows it, and none does here.
                   tail.Add(SeiUnit());
                   stream.insert(stream.end(), tail.Data().begin(), tail.Data().end());
                   return stream;
               }(),
               {"the stream ends with 1 NAL unit after its last picture, which belongs to no picture and is left "
                "out"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A thread, an event or a heap block that cannot be had at any point of the
// run ends it as a failure with a message (or not at all), and leaves no file.
class JobUnderFaults : public MuxJobTest, public ::testing::WithParamInterface<FaultSite> {};

// A first run without a fault counts the calls made at the site. The job then runs once for each
// of them with that call made to fail: with 3 calls seen, passes 0, 1 and 2.
TEST_P(JobUnderFaults, FailsCleanlyWhereverTheFaultFalls)
{
    const std::filesystem::path folder = FreshFolder("faults");
    CommandLine options;
    options.videoPath = Written(folder / "in.h264", TinyH264Stream("IPPPP")).string();
    options.audioPath = Written(folder / "in.aac", TinyAdtsStream(8)).string();
    options.outputPath = (folder / "out.mp4").string();
    long calls = 0;
    {
        ScopedFaults faults;
        ASSERT_EQ(Run(options), ExitCode::Success);
        // Read while the scope that did the counting is still open.
        calls = CallsSeen(GetParam());
    }
    // With no calls the loop would do nothing and the test would pass without trying a fault.
    ASSERT_GT(calls, 0);
    for (long pass = 0; pass < calls; ++pass) {
        // A success leaves its output behind, which would look like a leftover of the next pass if
        // that one fails.
        std::filesystem::remove(options.outputPath);
        // Otherwise errors of earlier passes would add up and break the count of one.
        console = RecordingConsole();
        ExitCode code = ExitCode::Success;
        {
            // The scope covers the run alone, so the fault is gone before the checks below, which
            // allocate memory themselves.
            ScopedFaults faults;
            InjectFault(GetParam(), pass);
            code = Run(options);
        }
        // A run may get by without the call that failed, but then it must leave the complete set
        // of files.
        if (code == ExitCode::Success) {
            EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"in.aac", "in.h264", "out.mp4"})) << pass;
            continue;
        }
        // BadInput is not accepted: the inputs are good, and a lack of resources must not be
        // blamed on them.
        EXPECT_TRUE(code == ExitCode::Failure || code == ExitCode::OutputFailed)
            << pass << ": " << static_cast<int>(code);
        EXPECT_EQ(console.errors.size(), 1u) << pass;
        EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"in.aac", "in.h264"})) << pass;
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, JobUnderFaults,
                         ::testing::Values(FaultSite::ThreadCreation, FaultSite::EventCreation, FaultSite::HeapAlloc,
                                           FaultSite::TaskMemAlloc),
                         [](const auto& info) {
                             switch (info.param) {
                             case FaultSite::ThreadCreation:
                                 return std::string("Thread");
                             case FaultSite::EventCreation:
                                 return std::string("Event");
                             case FaultSite::HeapAlloc:
                                 return std::string("Heap");
                             // Stands for TaskMemAlloc. A site added to the list needs a case of
                             // its own, as GoogleTest does not accept two tests of the same name.
                             default:
                                 return std::string("TaskMemory");
                             }
                         });

} // namespace
} // namespace orvelle::test
