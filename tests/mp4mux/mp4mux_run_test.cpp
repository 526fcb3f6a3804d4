// mp4mux as a user runs it: generated elementary streams of several shapes
// into files that ffprobe, ffmpeg and mp4box.js read back; and inputs,
// outputs and command lines that must be refused with the right message
// and exit code.
#include "tests/support/elementary_streams.h"
#include "tests/support/media.h"
#include "tests/support/process.h"
#include "tests/support/readers.h"
#include "tests/support/small_file_system.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <fstream>
#include <optional>

namespace orvelle::test {
namespace {

using Bytes = std::vector<uint8_t>;

std::filesystem::path Output(const std::string& name)
{
    const std::filesystem::path path = OutputDirectory("mp4mux") / name;
    std::filesystem::remove(path);
    return path;
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs mp4mux with `arguments` (already quoted where needed).
CommandResult RunMp4mux(const std::string& arguments, const std::string& environment = "")
{
    return RunCommand(environment + " " + ShellQuote(MP4MUX_PATH) + " " + arguments);
}

struct Shape {
    const char* name;
    std::optional<H264Options> video;
    const char* frameRate; // as given on the command line; null for the default
    double framesPerSecond;
    int startCodeLength; // 3 or 4 to rewrite every start code; 0 to keep the encoder's
    std::optional<AacOptions> audio;
};

void PrintTo(const Shape& row, std::ostream* out)
{
    *out << row.name;
}

H264Options Video(int width, int height, int frames, int rate = 25)
{
    H264Options options;
    options.width = width;
    options.height = height;
    options.frames = frames;
    options.framesPerSecond = rate;
    options.keyFrameInterval = 15;
    return options;
}

AacOptions Audio(int sampleRate, int channels, int milliseconds = 1500)
{
    return AacOptions{sampleRate, channels, milliseconds};
}

class Shapes : public ::testing::TestWithParam<Shape> {};

TEST_P(Shapes, GiveAFileThatEveryReaderAgreesOn)
{
    const Shape& shape = GetParam();
    std::string arguments;
    int64_t videoFrames = 0;
    std::size_t audioFrames = 0;
    uint32_t audioRate = 0;
    if (shape.video) {
        std::filesystem::path video = H264Stream(*shape.video);
        videoFrames = Probe(video).streams.at(0).readFrames;
        if (shape.startCodeLength != 0) {
            const std::filesystem::path rewritten = Output(std::string(shape.name) + ".h264");
            WriteFile(rewritten, WithStartCodes(ReadFileBytes(video), shape.startCodeLength));
            video = rewritten;
        }
        arguments += " --video " + ShellQuote(video.string());
        if (shape.frameRate != nullptr) {
            arguments += " --frame-rate " + std::string(shape.frameRate);
        }
    }
    if (shape.audio) {
        const std::filesystem::path audio = AdtsStream(*shape.audio);
        const Bytes bytes = ReadFileBytes(audio);
        const AdtsFrames frames = SplitAdts(bytes);
        audioFrames = frames.frames.size();
        audioRate = frames.sampleRate;
        arguments += " --audio " + ShellQuote(audio.string());
    }
    const std::filesystem::path output = Output(std::string(shape.name) + ".mp4");
    const CommandResult run = RunMp4mux(arguments + " -o " + ShellQuote(output.string()));
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.rfind(output.string() + ": ", 0), 0u) << run.output;

    // The muxer makes the tracks in the order their first samples reach it.
    const ProbedFile probed = Probe(output);
    ASSERT_EQ(probed.streams.size(), (shape.video ? 1u : 0u) + (shape.audio ? 1u : 0u));
    const ParsedMovie movie = ParseWithMp4BoxJs(output);
    ASSERT_EQ(movie.tracks.size(), probed.streams.size());
    for (std::size_t i = 0; i < probed.streams.size(); ++i) {
        const ProbedStream& stream = probed.streams[i];
        const ParsedTrack& track = movie.tracks[i];
        if (stream.codecType == "video") {
            ASSERT_TRUE(shape.video);
            EXPECT_EQ(stream.codecName, "h264");
            EXPECT_EQ(stream.width, shape.video->width);
            EXPECT_EQ(stream.height, shape.video->height);
            EXPECT_EQ(stream.frames, videoFrames);
            EXPECT_EQ(stream.readFrames, videoFrames);
            EXPECT_NEAR(stream.seconds, static_cast<double>(videoFrames) / shape.framesPerSecond,
                        1.0 / shape.framesPerSecond);
            EXPECT_EQ(track.codec.rfind("avc1.", 0), 0u) << track.codec;
            EXPECT_EQ(track.samples, static_cast<uint64_t>(videoFrames));
        } else {
            ASSERT_TRUE(shape.audio);
            EXPECT_EQ(stream.codecName, "aac");
            EXPECT_EQ(stream.sampleRate, shape.audio->sampleRate);
            EXPECT_EQ(stream.channels, shape.audio->channels);
            EXPECT_EQ(stream.frames, static_cast<int64_t>(audioFrames));
            EXPECT_NEAR(stream.seconds, static_cast<double>(audioFrames) * 1024 / audioRate, 1024.0 / audioRate);
            EXPECT_EQ(track.codec, "mp4a.40.2");
            EXPECT_EQ(track.timescale, audioRate);
            EXPECT_EQ(track.samples, audioFrames);
        }
    }
    EXPECT_EQ(DecodeErrors(output), "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Shapes,
    ::testing::Values(Shape{"SmallAt25", Video(320, 240, 50), "25", 25, 0, std::nullopt},
                      Shape{"NtscRateWithStereo48k", Video(642, 362, 45, 30), "30000/1001", 30000.0 / 1001, 0,
                            Audio(48000, 2)},
                      Shape{"DecimalRateWithMono44k", Video(352, 288, 40, 30), "29.97", 29.97, 0, Audio(44100, 1)},
                      Shape{"ThreeByteStartCodes", Video(320, 240, 30), "25", 25, 3, Audio(44100, 2)},
                      Shape{"FourByteStartCodes", Video(320, 240, 30), "25", 25, 4, Audio(48000, 1)},
                      Shape{"DefaultRateOf30", Video(1280, 720, 20, 30), nullptr, 30, 0, std::nullopt},
                      Shape{"AudioOnlyMono44k", std::nullopt, nullptr, 0, 0, Audio(44100, 1, 2500)},
                      Shape{"AudioOnlyStereo48k", std::nullopt, nullptr, 0, 0, Audio(48000, 2, 2500)}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused run: what it is given, and how it must answer.
struct Refusal {
    const char* name;
    // Makes the inputs in `folder` and returns the arguments.
    std::string (*arguments)(const std::filesystem::path& folder);
    int exitCode;
    const char* message; // found in standard error
    bool outputLeft;     // whether the output file may exist afterwards
};

void PrintTo(const Refusal& row, std::ostream* out)
{
    *out << row.name;
}

std::string Quoted(const std::filesystem::path& path)
{
    return ShellQuote(path.string());
}

std::filesystem::path Made(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    WriteFile(path, bytes);
    return path;
}

std::string EmptyVideo(const std::filesystem::path& folder)
{
    return "--video " + Quoted(Made(folder / "empty.h264", {})) + " -o " + Quoted(folder / "out.mp4");
}

std::string NotAnnexB(const std::filesystem::path& folder)
{
    const std::string text = "this is a text file, not a video\n";
    const std::filesystem::path path =
        Made(folder / "notes.h264", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return "--video " + Quoted(path) + " -o " + Quoted(folder / "out.mp4");
}

std::string TruncatedAdts(const std::filesystem::path& folder)
{
    Bytes bytes = ReadFileBytes(AdtsStream(Audio(48000, 2, 1000)));
    bytes.erase(bytes.end() - 100, bytes.end()); // into the last frame
    return "--audio " + Quoted(Made(folder / "cut.aac", bytes)) + " -o " + Quoted(folder / "out.mp4");
}

std::string WithBFrames(const std::filesystem::path& folder)
{
    H264Options options = Video(320, 240, 40);
    options.bFrames = 2;
    return "--video " + Quoted(H264Stream(options)) + " --audio " + Quoted(AdtsStream(Audio(48000, 2))) + " -o " +
           Quoted(folder / "out.mp4");
}

std::string OutputInMissingFolder(const std::filesystem::path& folder)
{
    return "--video " + Quoted(H264Stream(Video(320, 240, 10))) + " -o " + Quoted(folder / "missing" / "out.mp4");
}

std::string MissingInput(const std::filesystem::path& folder)
{
    return "--video " + Quoted(folder / "absent.h264") + " -o " + Quoted(folder / "out.mp4");
}

std::string OutputOverInput(const std::filesystem::path&)
{
    const std::filesystem::path audio = AdtsStream(Audio(48000, 2));
    return "--audio " + Quoted(audio) + " -o " + Quoted(audio);
}

std::string NoOutput(const std::filesystem::path&)
{
    return "--audio in.aac";
}

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhatIsWrongWithTheRightExitCode)
{
    const Refusal& refusal = GetParam();
    const std::filesystem::path folder = OutputDirectory("mp4mux") / refusal.name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const CommandResult run = RunMp4mux(refusal.arguments(folder));
    EXPECT_EQ(run.exitCode, refusal.exitCode) << run.errors;
    EXPECT_NE(run.errors.find(refusal.message), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.rfind("mp4mux: ", 0), 0u) << run.errors;
    EXPECT_EQ(run.output, "");
    if (!refusal.outputLeft) {
        EXPECT_FALSE(std::filesystem::exists(folder / "out.mp4"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(Refusal{"EmptyFile", EmptyVideo, 3, "empty.h264: the file is empty", false},
                      Refusal{"NotAnnexB", NotAnnexB, 3, "notes.h264: not an H.264 Annex B stream", false},
                      Refusal{"TruncatedAdts", TruncatedAdts, 3, "cut.aac: truncated frame at byte ", false},
                      Refusal{"BFrames", WithBFrames, 3, "streams with B-frames are not supported", false},
                      Refusal{"OutputInAMissingFolder", OutputInMissingFolder, 4,
                              "out.mp4: the output file cannot be created (0x80040301)", false},
                      Refusal{"MissingInput", MissingInput, 3, "absent.h264: cannot be opened: ", false},
                      Refusal{"OutputOverAnInput", OutputOverInput, 2, "the output would overwrite the input", true},
                      Refusal{"NoOutput", NoOutput, 2, "no output: give the MP4 file to write with -o\nusage: mp4mux",
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4muxRun, AFullDiskIsReportedAsAFailedWriteAndThePartialFileRemoved)
{
    SmallFileSystem disk(128 << 10);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    // Far more than the disk and the library's 1 MiB buffer hold, so that a
    // sample's write fails (a failure in the close costs samples unreported).
    const std::filesystem::path video = H264Stream(Video(1280, 720, 150, 30));
    ASSERT_GT(std::filesystem::file_size(video), (1u << 20) + (128u << 10));
    const std::filesystem::path output = disk.Path() / "out.mp4";
    const CommandResult run = RunMp4mux("--video " + Quoted(video) + " -o " + Quoted(output));
    EXPECT_EQ(run.exitCode, 4) << run.errors;
    EXPECT_NE(run.errors.find("a track or sample cannot be written (0x80040302)"), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(Mp4muxRun, AModuleThatCannotBeLoadedIsNamed)
{
    const std::filesystem::path folder = OutputDirectory("mp4mux");
    const CommandResult run =
        RunMp4mux("--audio " + Quoted(AdtsStream(Audio(48000, 2))) + " -o " + Quoted(folder / "no-module.mp4"),
                  "MP4MUX_FILTER_MODULE=" + Quoted(folder / "absent.so"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("absent.so: cannot load the muxer module"), std::string::npos) << run.errors;
}

TEST(Mp4muxRun, HelpAndQuietPrintOnlyWhatIsAskedFor)
{
    const CommandResult help = RunMp4mux("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("usage: mp4mux --video in.h264", 0), 0u) << help.output;

    const std::filesystem::path output = Output("quiet.mp4");
    const CommandResult quiet =
        RunMp4mux("--audio " + Quoted(AdtsStream(Audio(44100, 1))) + " -o " + Quoted(output) + " --quiet");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.errors;
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.errors, "");
    EXPECT_TRUE(std::filesystem::exists(output));
}

} // namespace
} // namespace orvelle::test
