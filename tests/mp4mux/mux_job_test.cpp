// The whole job in this process, against the module loaded by path as
// mp4mux loads it: the results and messages of each ending, and the module
// free to unload afterwards on every path.
#include "tools/mp4mux/mux_job.h"
#include "tools/mp4mux/wide_text.h"

#include "tests/mp4mux/stream_fixtures.h"
#include "tests/support/media.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>

namespace orvelle::test {
namespace {

class RecordingConsole final : public JobConsole {
public:
    bool ShowsProgress() const override { return true; }
    void Progress(const std::string& line) override { progress.push_back(line); }
    void EndProgress() override { ++progressEnds; }
    void Summary(const std::string& line) override { summaries.push_back(line); }
    void Error(const std::string& line) override { errors.push_back(line); }

    std::vector<std::string> progress;
    int progressEnds = 0;
    std::vector<std::string> summaries;
    std::vector<std::string> errors;
};

std::filesystem::path Written(const std::string& name, const Bytes& bytes)
{
    const std::filesystem::path path = OutputDirectory("mux_job") / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

class MuxJobTest : public ::testing::Test {
protected:
    MuxJobTest()
    {
        const std::optional<WideString> path = Widen(ORVELLE_MODULE_PATH);
        EXPECT_EQ(module.Load(*path), S_OK);
    }

    // Runs the job; afterwards nothing the module made may be alive.
    ExitCode Run(const CommandLine& options)
    {
        const ExitCode code = RunMuxJob(options, module, console);
        EXPECT_EQ(module.CanUnloadNow(), S_OK);
        return code;
    }

    FilterModule module;
    RecordingConsole console;
};

TEST_F(MuxJobTest, MuxesBothStreamsAndSummarises)
{
    CommandLine options;
    options.videoPath = Written("job.h264", TinyH264Stream("IPPPPIPPPP")).string();
    options.audioPath = Written("job.aac", TinyAdtsStream(16)).string();
    options.outputPath = (OutputDirectory("mux_job") / "job.mp4").string();
    options.frameRate = {25, 1};
    ASSERT_EQ(Run(options), ExitCode::Success) << (console.errors.empty() ? "" : console.errors[0]);
    EXPECT_TRUE(console.errors.empty());
    ASSERT_EQ(console.summaries.size(), 1u);
    EXPECT_EQ(console.summaries[0].rfind(options.outputPath + ": 2 tracks (H.264 16x16 at 25 fps, 10 frames; "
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
    options.audioPath = Written("quiet.aac", TinyAdtsStream(4)).string();
    options.outputPath = (OutputDirectory("mux_job") / "quiet.mp4").string();
    options.quiet = true;
    ASSERT_EQ(Run(options), ExitCode::Success);
    EXPECT_TRUE(console.summaries.empty());
}

struct Ending {
    const char* name;
    Bytes video;
    Bytes audio;
    const char* output; // in the suite's folder
    ExitCode code;
    const char* error; // how the message begins, after the folder
    bool outputRemains;
};

void PrintTo(const Ending& row, std::ostream* out)
{
    *out << row.name;
}

class JobEndings : public MuxJobTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(JobEndings, ReleaseEverythingAndSayWhy)
{
    const Ending& ending = GetParam();
    const std::filesystem::path folder = OutputDirectory("mux_job");
    CommandLine options;
    if (!ending.video.empty()) {
        options.videoPath = Written(std::string(ending.name) + ".h264", ending.video).string();
    }
    if (!ending.audio.empty()) {
        options.audioPath = Written(std::string(ending.name) + ".aac", ending.audio).string();
    }
    options.outputPath = (folder / ending.output).string();
    std::filesystem::remove(options.outputPath);
    EXPECT_EQ(Run(options), ending.code);
    ASSERT_EQ(console.errors.size(), 1u);
    EXPECT_EQ(console.errors[0].rfind((folder / ending.error).string(), 0), 0u) << console.errors[0];
    EXPECT_EQ(std::filesystem::exists(options.outputPath), ending.outputRemains);
    EXPECT_TRUE(console.summaries.empty());
}

// A stream whose last frame is cut short: its header says more than is left.
Bytes TruncatedAdts()
{
    Bytes stream = TinyAdtsStream(40);
    stream.erase(stream.end() - 20, stream.end());
    return stream;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobEndings,
    ::testing::Values(Ending{"BSliceMidStream", TinyH264Stream("IPPPBPP"), TinyAdtsStream(30), "b.mp4",
                             ExitCode::BadInput, "BSliceMidStream.h264: B-slice at byte ", false},
                      Ending{"AudioCutShort", TinyH264Stream("IPPP"), TruncatedAdts(), "cut.mp4", ExitCode::BadInput,
                             "AudioCutShort.aac: truncated frame at byte ", false},
                      Ending{"NoSuchFolder",
                             TinyH264Stream("IPPP"),
                             {},
                             "absent/out.mp4",
                             ExitCode::MuxerAbort,
                             "absent/out.mp4: the output file cannot be created (0x80040301)",
                             false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
