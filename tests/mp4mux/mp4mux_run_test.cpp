// mp4mux as a user runs it: generated elementary streams of several shapes
// into files that ffprobe, ffmpeg and mp4box.js read back; and inputs,
// outputs and command lines that must be refused with the right message
// and exit code.
#include "tests/mp4mux/mp4mux_command.h"
#include "tests/support/box_reader.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/fifo_writer.h"
#include "tests/support/fragment_index.h"
#include "tests/support/media.h"
#include "tests/support/mp4_library.h"
#include "tests/support/process.h"
#include "tests/support/readers.h"
#include "tests/support/recording_checks.h"
#include "tests/support/small_file_system.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvelle::test {
namespace {

// Removes what an earlier run left, so that a file found under this name afterwards was made by
// the run under test. The file itself is not created. Tests share this folder, so the names must
// differ between them.
std::filesystem::path Output(const std::string& name)
{
    const std::filesystem::path path = OutputDirectory("mp4mux") / name;
    std::filesystem::remove(path);
    return path;
}

// An empty span gives an empty file, which EmptyVideo below relies on.
void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The rows fill this by position, so a new field belongs at the end with a default, as warning
// has.
struct Shape {
    const char* name;
    std::optional<H264Options> video;
    const char* frameRate; // as given on the command line; null for the default
    // The rate expected of the finished track, from which its duration is worked out. It must
    // agree with frameRate, or with the encoder's rate when that is null. Rows without video leave
    // it 0, because only the video branch divides by it.
    double framesPerSecond;
    int startCodeLength; // 3 or 4 to rewrite every start code; 0 to keep the encoder's
    std::optional<AacOptions> audio;
    const char* warning = nullptr; // found on standard error; null: nothing may be there
};

void PrintTo(const Shape& row, std::ostream* out)
{
    *out << row.name;
}

// The rate goes into the encode and so into the stream's own timing, apart from the --frame-rate
// that a row may give mp4mux. With a key frame interval of 15, a stream of 50 pictures runs over
// several intervals.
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

// The length is in milliseconds and need not be a whole number of AAC frames: 1500 ms at 48000 Hz
// are 72000 samples, or 70.3 frames of 1024. The tests therefore count the frames in the encoded
// stream instead of working them out.
AacOptions Audio(int sampleRate, int channels, int milliseconds = 1500)
{
    return AacOptions{sampleRate, channels, milliseconds};
}

class Shapes : public ::testing::TestWithParam<Shape> {};

// The expected counts are taken from the input streams, not from the options they were encoded
// with. Then ffprobe and mp4box.js must both find them in the output, and ffmpeg must decode it
// without errors.
TEST_P(Shapes, GiveAFileThatEveryReaderAgreesOn)
{
    const Shape& shape = GetParam();
    std::string arguments;
    int64_t videoFrames = 0;
    std::size_t audioFrames = 0;
    uint32_t audioRate = 0;
    if (shape.video) {
        std::filesystem::path video = H264Stream(*shape.video);
        // Counted on the encoder's stream, before its start codes are rewritten, so the number
        // depends neither on that rewriting nor on mp4mux.
        videoFrames = Probe(video).streams.at(0).readFrames;
        if (shape.startCodeLength != 0) {
            // The rewritten stream gets a file of its own, so the encoder's file stays as it was
            // for other users of it.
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
    // Without a finished file the readers below have nothing to read, so the test ends here and
    // shows mp4mux's own message.
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Standard error must be empty unless the row expects a warning; a new message on an ordinary
    // run therefore fails most rows.
    if (shape.warning == nullptr) {
        EXPECT_EQ(run.errors, "");
    } else {
        EXPECT_NE(run.errors.find(shape.warning), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.output.rfind(output.string() + ": ", 0), 0u) << run.output;

    // The muxer makes the tracks in the order their first samples reach it.
    const ProbedFile probed = Probe(output);
    ASSERT_EQ(probed.streams.size(), (shape.video ? 1u : 0u) + (shape.audio ? 1u : 0u));
    const ParsedMovie movie = ParseWithMp4BoxJs(output);
    ASSERT_EQ(movie.tracks.size(), probed.streams.size());
    // The readers' tracks are paired by their place in the file, while the expected values are
    // chosen by codec type. Either order of video and audio therefore passes, as long as both
    // readers list the same one.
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
            // The tolerance is one picture: 50 pictures at 25 a second must last 2 s, give or take
            // 0.04 s.
            EXPECT_NEAR(stream.seconds, static_cast<double>(videoFrames) / shape.framesPerSecond,
                        1.0 / shape.framesPerSecond);
            // Only the start is compared, since the rest of an avc1 codec string gives the profile
            // and level, which depend on the encode.
            EXPECT_EQ(track.codec.rfind("avc1.", 0), 0u) << track.codec;
            EXPECT_EQ(track.samples, static_cast<uint64_t>(videoFrames));
        } else {
            ASSERT_TRUE(shape.audio);
            EXPECT_EQ(stream.codecName, "aac");
            EXPECT_EQ(stream.sampleRate, shape.audio->sampleRate);
            EXPECT_EQ(stream.channels, shape.audio->channels);
            EXPECT_EQ(stream.frames, static_cast<int64_t>(audioFrames));
            // An AAC frame holds 1024 samples for each channel, so 71 frames at 48000 Hz last
            // 1.515 s. The tolerance is one frame, about 0.021 s.
            EXPECT_NEAR(stream.seconds, static_cast<double>(audioFrames) * 1024 / audioRate, 1024.0 / audioRate);
            EXPECT_EQ(track.codec, "mp4a.40.2");
            // With the sample rate as the track's clock, a frame lasts exactly 1024 ticks and no
            // rounding error can build up.
            EXPECT_EQ(track.timescale, audioRate);
            EXPECT_EQ(track.samples, audioFrames);
        }
    }
    EXPECT_EQ(DecodeErrors(output), "");
}

// The size 642x362 is no multiple of H.264's 16-pixel macroblocks: the picture is coded as 656x368
// and cropped, and the cropped size must come out. The decimal 29.97 stays 2997/100 and is not
// turned into 30000/1001. A --frame-rate of 25 on a stream that says 25 must give no warning, and
// without the option the stream's own 30 must be used just as quietly.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Shapes,
    ::testing::Values(Shape{"SmallAt25", Video(320, 240, 50), "25", 25, 0, std::nullopt},
                      // The encoder's SPS says 30: the command line overrides it, and says so.
                      Shape{"NtscRateWithStereo48k", Video(642, 362, 45, 30), "30000/1001", 30000.0 / 1001, 0,
                            Audio(48000, 2),
                            ": the video is muxed at 29.97 fps (30000/1001) as --frame-rate says, not at the 30 fps "
                            "that the stream's SPS gives (VUI timing)\n"},
                      Shape{"DecimalRateWithMono44k", Video(352, 288, 40, 30), "29.97", 29.97, 0, Audio(44100, 1),
                            ": the video is muxed at 29.97 fps (2997/100) as --frame-rate says"},
                      Shape{"ThreeByteStartCodes", Video(320, 240, 30), "25", 25, 3, Audio(44100, 2)},
                      Shape{"FourByteStartCodes", Video(320, 240, 30), "25", 25, 4, Audio(48000, 1)},
                      Shape{"StreamsOwnRateOf30", Video(1280, 720, 20, 30), nullptr, 30, 0, std::nullopt},
                      Shape{"AudioOnlyMono44k", std::nullopt, nullptr, 0, 0, Audio(44100, 1, 2500)},
                      Shape{"AudioOnlyStereo48k", std::nullopt, nullptr, 0, 0, Audio(48000, 2, 2500)}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused run: what it is given, and how it must answer.
struct Refusal {
    // Also the name of the folder that the case works in, so two rows may not share it.
    const char* name;
    // Makes the inputs in `folder` and returns the arguments.
    std::string (*arguments)(const std::filesystem::path& folder);
    // In this table 2 stands for a command line or destination that is refused, 3 for an input
    // that cannot be used and 4 for an output that cannot be created.
    int exitCode;
    const char* message; // found in standard error
    // True merely skips the check; it does not ask for the file to exist.
    // RecoverOverThePartialFile needs it, because its partial file is itself named out.mp4.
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

// Returns the path, so that a file can be made in the middle of building the arguments. The file
// is there before mp4mux starts, since the arguments are complete by then.
std::filesystem::path Made(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    WriteFile(path, bytes);
    return path;
}

std::string EmptyVideo(const std::filesystem::path& folder)
{
    return "--video " + Quoted(Made(folder / "empty.h264", {})) + " -o " + Quoted(folder / "out.mp4");
}

// The name ends in .h264, so this shows that the content decides and not the extension. Plain text
// holds no zero bytes and therefore no start code.
std::string NotAnnexB(const std::filesystem::path& folder)
{
    const std::string text = "this is a text file, not a video\n";
    const std::filesystem::path path =
        Made(folder / "notes.h264", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return "--video " + Quoted(path) + " -o " + Quoted(folder / "out.mp4");
}

// Bytes that are no ADTS header after the last frame.
Bytes LosingSync(Bytes adts)
{
    // An ADTS header starts with twelve set bits, which no run of 0x55 contains. Sixteen bytes are
    // more than a whole header, so this cannot pass for a header cut short. The frames before them
    // stay good, which makes the input fail late, after mp4mux has begun to record.
    adts.insert(adts.end(), 16, 0x55);
    return adts;
}

std::string AdtsLosingSync(const std::filesystem::path& folder)
{
    const Bytes bytes = LosingSync(ReadFileBytes(AdtsStream(Audio(48000, 2, 1000))));
    return "--audio " + Quoted(Made(folder / "lost.aac", bytes)) + " -o " + Quoted(folder / "out.mp4");
}

// The folder named missing is not made. mp4mux writes beside the output first, so creating that
// file fails, and the system's reason has to appear in the message.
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

// At this rate one picture would last a million seconds, far beyond the 90 seconds that the lowest
// rate in the expected message allows.
std::string FrameRateTooLow(const std::filesystem::path& folder)
{
    return "--video " + Quoted(H264Stream(Video(320, 240, 10))) + " --frame-rate 1/1000000 -o " +
           Quoted(folder / "out.mp4");
}

// The device has no end and holds no start code, so the run ends only if the search for one has a
// limit. The expected message names it: 64 MiB.
std::string EndlessZeros(const std::filesystem::path& folder)
{
    return "--video /dev/zero -o " + Quoted(folder / "out.mp4");
}

// A folder whose path leaves no room for the partial file's name within the
// 259 bytes the muxer takes: 17 bytes of ".<8 hex digits>.partial" and the
// folder's path fill 260.
std::string FolderPathTooLong(const std::filesystem::path& folder)
{
    // Joining with an empty name adds the trailing slash, so the prefix's length counts it.
    const std::string prefix = (folder / "").string();
    // The 1 taken off is for the slash after this folder. With a prefix of 60 bytes the name gets
    // 182, the folder's path 242, the slash makes 243, and 17 more reach 260, one above the limit.
    // The prefix must stay shorter than 242 bytes, or the unsigned subtraction wraps around.
    const std::filesystem::path deep = prefix + std::string(260 - 17 - prefix.size() - 1, 'f');
    std::filesystem::create_directories(deep);
    return "--video " + Quoted(H264Stream(Video(320, 240, 10))) + " -o " + Quoted(deep / "out.mp4");
}

// A name one byte longer than the file system takes.
std::string NameTooLong(const std::filesystem::path& folder)
{
    return "--video " + Quoted(H264Stream(Video(320, 240, 10))) + " -o " + Quoted(folder / std::string(256, 'n'));
}

// Standard input redirected from the file that -o names.
std::string OutputOverStandardInput(const std::filesystem::path& folder)
{
    // The copy keeps the encoder's stream out of reach should the output be written after all.
    // copy_file throws if the target exists, so the case depends on the folder having been
    // emptied.
    const std::filesystem::path input = folder / "in.aac";
    std::filesystem::copy_file(AdtsStream(Audio(48000, 2)), input);
    // The command line gives the input as - and the output by its path, so comparing the two names
    // would find nothing; the files behind them have to be compared.
    return "--audio - -o " + Quoted(input) + " < " + Quoted(input);
}

std::string StandardInputTwice(const std::filesystem::path& folder)
{
    return "--video - --audio - -o " + Quoted(folder / "out.mp4");
}

std::string OutputToStandardOutput(const std::filesystem::path&)
{
    return "--audio " + Quoted(AdtsStream(Audio(48000, 2))) + " -o -";
}

std::string NoOutput(const std::filesystem::path&)
{
    // No in.aac is made. The missing -o has to be noticed first, with exit code 2, not the 3 of an
    // input that cannot be opened.
    return "--audio in.aac";
}

// The partial files that --recover refuses: an ADTS stream, and an MP4 file
// cut before any movie box; and an output that is the partial file itself.
std::string RecoverAnAdtsStream(const std::filesystem::path&)
{
    return "--recover " + Quoted(AdtsStream(Audio(48000, 2))) + " -o out.mp4";
}

std::string RecoverAFileTypeAlone(const std::filesystem::path& folder)
{
    // A complete box of 16 bytes: its size, the type ftyp, the brand isom and version 0, with no
    // compatible brands. It is a proper start of an MP4 file, so the refusal has to come from the
    // missing movie box and not from the file's kind.
    const std::vector<uint8_t> fileType = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0};
    WriteFile(folder / "out.mp4.0badcafe.partial", fileType);
    return "--recover " + Quoted(folder / "out.mp4.0badcafe.partial") + " -o " + Quoted(folder / "out.mp4");
}

std::string RecoverOverThePartialFile(const std::filesystem::path& folder)
{
    const std::filesystem::path partial = folder / "out.mp4";
    // A free box with nothing in it holds no movie either. The expected message and exit code 2
    // show that the clash of paths is found before the content is judged.
    WriteFile(partial, std::vector<uint8_t>{0, 0, 0, 8, 'f', 'r', 'e', 'e'});
    return "--recover " + Quoted(partial) + " -o " + Quoted(partial);
}

std::string RecoverWithAnInput(const std::filesystem::path& folder)
{
    // Neither input exists, so the options have to be refused as a combination before any file is
    // opened.
    return "--recover x.partial --audio in.aac -o " + Quoted(folder / "out.mp4");
}

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhatIsWrongWithTheRightExitCode)
{
    const Refusal& refusal = GetParam();
    const std::filesystem::path folder = OutputDirectory("mp4mux") / refusal.name;
    // An out.mp4 left by an earlier run would fail the check at the end, and a FIFO, link or
    // folder of the same name could get in a case's way.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The row's function makes the inputs as it builds the arguments, so it has to be called after
    // the folder is there.
    const CommandResult run = RunMp4mux(refusal.arguments(folder));
    EXPECT_EQ(run.exitCode, refusal.exitCode) << run.errors;
    EXPECT_NE(run.errors.find(refusal.message), std::string::npos) << run.errors;
    // The message must be the first thing on standard error, with no warning or library output in
    // front of it.
    EXPECT_EQ(run.errors.rfind("mp4mux: ", 0), 0u) << run.errors;
    // Even the usage text that follows a wrong command line goes to standard error, as the
    // NoOutput row expects; a script reading standard output gets nothing.
    EXPECT_EQ(run.output, "");
    if (!refusal.outputLeft) {
        EXPECT_FALSE(std::filesystem::exists(folder / "out.mp4"));
    }
}

// Each message is a piece to be found within standard error. Where the path in front depends on
// the test folder, the piece begins at the file's name or at the colon after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"EmptyFile", EmptyVideo, 3, "empty.h264: the file is empty", false},
        Refusal{"NotAnnexB", NotAnnexB, 3, "notes.h264: not an H.264 or HEVC Annex B stream", false},
        Refusal{"AdtsLosingSync", AdtsLosingSync, 3, "lost.aac: lost sync at byte ", false},
        Refusal{"OutputInAMissingFolder", OutputInMissingFolder, 4,
                "out.mp4: the output file cannot be created: No such file or directory", false},
        Refusal{"FrameRateTheMuxerCannotTake", FrameRateTooLow, 2,
                "--frame-rate '1/1000000' is out of range: the video track's 90 kHz clock holds rates from 1/90 "
                "to 89285.7 frames a second",
                false},
        Refusal{"EndlessZeros", EndlessZeros, 3,
                "/dev/zero: not an H.264 or HEVC Annex B stream: no start code in its first 64 MiB", false},
        Refusal{"FolderPathTooLong", FolderPathTooLong, 2,
                "out.mp4: the output's folder is too long a path: mp4mux writes the recording beside it first, and "
                "the muxer takes paths of 259 bytes in UTF-8 at most",
                false},
        Refusal{"NameTooLong", NameTooLong, 2, ": File name too long", false},
        Refusal{"OutputOverStandardInput", OutputOverStandardInput, 2,
                "in.aac: the output would overwrite the input - (standard input)", false},
        Refusal{"MissingInput", MissingInput, 3, "absent.h264: cannot be opened: ", false},
        Refusal{"OutputOverAnInput", OutputOverInput, 2, "the output would overwrite the input", true},
        Refusal{"NoOutput", NoOutput, 2, "no output: give the MP4 file to write with -o\nusage: mp4mux", false},
        Refusal{"StandardInputTwice", StandardInputTwice, 2, "standard input (-) can be only one of the inputs", false},
        Refusal{"OutputToStandardOutput", OutputToStandardOutput, 2,
                "-o -: an MP4 file is finished by writing back into it", false},
        Refusal{"RecoverAnAdtsStream", RecoverAnAdtsStream, 3, ".aac: is not an MP4 file", false},
        Refusal{"RecoverAFileTypeAlone", RecoverAFileTypeAlone, 3,
                ".partial: holds no movie box: it was cut before its first fragment was complete", false},
        Refusal{"RecoverOverThePartialFile", RecoverOverThePartialFile, 2, "the output would overwrite the input",
                true},
        Refusal{"RecoverWithAnInput", RecoverWithAnInput, 2, "--recover takes only -o and --quiet", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every name the file system takes is written: the partial file's name is
// made to fit beside it, and nothing else is left.
TEST(Mp4muxRun, WritesUnderTheLongestNamesTheFileSystemTakes)
{
    const std::filesystem::path folder = OutputDirectory("mp4mux") / "long_names";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path audio = AdtsStream(Audio(48000, 2));
    // The partial file's ending takes 17 bytes, and a name may have 255. So 238 is the longest
    // name that still has room for the ending, 239 the first whose partial name must be shortened,
    // and 255 the longest the file system takes.
    for (const std::size_t length : {std::size_t{238}, std::size_t{239}, std::size_t{243}, std::size_t{255}}) {
        const std::filesystem::path output = folder / std::string(length, 'n');
        const CommandResult run = RunMp4mux("--quiet --audio " + Quoted(audio) + " -o " + Quoted(output));
        EXPECT_EQ(run.exitCode, 0) << length << ": " << run.errors;
        EXPECT_EQ(run.errors, "") << length;
        EXPECT_EQ(TopLevelBoxes(output).at(0).type, "ftyp") << length;
        // Each output is taken away once checked, so whatever is in the folder after the loop is a
        // leftover.
        std::filesystem::remove(output);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no partial file is left";
}

TEST(Mp4muxRun, AFullDiskIsNamedAsTheCauseAndThePartialFileRemoved)
{
    // The size is 128 KiB.
    SmallFileSystem disk(128 << 10);
    // Where such a file system cannot be mounted the test is skipped, with the reason, rather than
    // failed.
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Problem();
    }
    // Far more than the disk and the library's 1 MiB buffer hold, so that a
    // sample's write fails (a failure in the close costs samples unreported).
    const std::filesystem::path video = H264Stream(Video(1280, 720, 150, 30));
    // The sum is 1,179,648 bytes. Should a change of encoder or options make the stream smaller,
    // this stops the test instead of letting it examine another kind of failure.
    ASSERT_GT(std::filesystem::file_size(video), (1u << 20) + (128u << 10));
    const std::filesystem::path output = disk.Path() / "out.mp4";
    const CommandResult run = RunMp4mux("--video " + Quoted(video) + " -o " + Quoted(output));
    EXPECT_EQ(run.exitCode, 4) << run.errors;
    EXPECT_NE(run.errors.find("a track or sample cannot be written (0x80040302): no space left on device"),
              std::string::npos)
        << run.errors;
    // The folder is the whole small file system, so being empty means that the space was given
    // back too.
    EXPECT_TRUE(std::filesystem::is_empty(disk.Path())) << "neither the output nor the partial file is left";
}

TEST(Mp4muxRun, AModuleThatCannotBeLoadedIsNamed)
{
    const std::filesystem::path folder = OutputDirectory("mp4mux");
    // The second argument is put in front of the command, so the shell sets the variable for this
    // one run. No absent.so is made.
    const CommandResult run =
        RunMp4mux("--audio " + Quoted(AdtsStream(Audio(48000, 2))) + " -o " + Quoted(folder / "no-module.mp4"),
                  "MP4MUX_FILTER_MODULE=" + Quoted(folder / "absent.so"));
    // The code is 1, since neither the command line, the input nor the output is to blame.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("absent.so: cannot load the muxer module"), std::string::npos) << run.errors;
}

TEST(Mp4muxRun, HelpVersionAndQuietPrintOnlyWhatIsAskedFor)
{
    const CommandResult help = RunMp4mux("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("usage: mp4mux --video in.h264", 0), 0u) << help.output;
    EXPECT_NE(help.output.find("man mp4mux"), std::string::npos) << help.output;

    const CommandResult version = RunMp4mux("--version");
    EXPECT_EQ(version.exitCode, 0);
    // ORVELLE_VERSION has to be a string literal, as it is joined to its neighbours when compiled.
    EXPECT_EQ(version.output, "mp4mux " ORVELLE_VERSION "\n");
    EXPECT_EQ(version.errors, "");

    const std::filesystem::path output = Output("quiet.mp4");
    // The option stands last here, after the output, and must count all the same.
    const CommandResult quiet =
        RunMp4mux("--audio " + Quoted(AdtsStream(Audio(44100, 1))) + " -o " + Quoted(output) + " --quiet");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.errors;
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(quiet.errors, "");
    EXPECT_TRUE(std::filesystem::exists(output));
}

// What a folder holds, links not followed: each entry's kind, a link's
// target and a regular file's bytes.
struct FolderEntry {
    std::string name; // relative to the folder
    std::filesystem::file_type type;
    // Filled for symbolic links alone, as bytes is for regular files; other kinds leave both empty
    // and are compared by name and type.
    std::string target;
    std::string bytes;
    // Compares all four fields, so a changed byte, a redirected link or a file put in a link's
    // place makes two snapshots differ.
    bool operator==(const FolderEntry&) const = default;
};

// Leaves the bytes out, as a failed comparison would otherwise print a whole recording.
void PrintTo(const FolderEntry& entry, std::ostream* out)
{
    *out << entry.name << " (" << static_cast<int>(entry.type) << ")";
}

void AddEntries(const std::filesystem::path& root, const std::filesystem::path& folder,
                std::vector<FolderEntry>& entries)
{
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        // symlink_status describes the link itself. Following it would show a link as its target,
        // and could not give a type for the two links of a loop. Names are relative to the root,
        // so sub/next stays apart from a next higher up.
        FolderEntry entry{item.path().lexically_relative(root).string(), item.symlink_status().type(), "", ""};
        if (entry.type == std::filesystem::file_type::symlink) {
            entry.target = std::filesystem::read_symlink(item.path()).string();
        } else if (entry.type == std::filesystem::file_type::regular) {
            // Only regular files are opened: reading a FIFO that has no writer would hang the
            // test.
            const Bytes bytes = ReadFileBytes(item.path());
            entry.bytes.assign(bytes.begin(), bytes.end());
        } else if (entry.type == std::filesystem::file_type::directory) {
            AddEntries(root, item.path(), entries);
        }
        entries.push_back(entry);
    }
}

std::vector<FolderEntry> Snapshot(const std::filesystem::path& folder)
{
    std::vector<FolderEntry> entries;
    AddEntries(folder, folder, entries);
    // A directory's entries come in no particular order, so two snapshots can be compared entry by
    // entry only once sorted.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

// Put into files that a run may not touch, or may replace only as a whole, so that any damage
// shows in the snapshot.
const std::string kPrecious = "the user's own file, not to be lost";

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Opening a FIFO for writing waits for a reader, and there is none here, so mp4mux has to look at
// the file's kind before it opens it. An assertion that fails in this helper returns from the
// helper alone; the test checks for that.
void MakeFifo(const std::filesystem::path& folder)
{
    ASSERT_EQ(mkfifo((folder / "out.mp4").c_str(), 0644), 0);
}

void MakeSocket(const std::filesystem::path& folder)
{
    const std::string path = (folder / "out.mp4").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that the zeroed structure still ends the path with a null byte after the
    // copy.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // bind made the entry in the file system, and closing the socket does not remove it.
    close(descriptor);
}

void MakeFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directory(folder / "out.mp4");
    // Something inside the folder lets the snapshot show whether its content survived.
    WriteText(folder / "out.mp4" / "inside.txt", kPrecious);
}

// A device node of the test's own, like /dev/null: making one needs root.
void MakeCharacterDevice(const std::filesystem::path& folder)
{
    if (mknod((folder / "out.mp4").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        // A skip inside a helper returns from the helper alone, so the test asks IsSkipped
        // afterwards.
        GTEST_SKIP() << "a device node cannot be made here (needs root): " << std::strerror(errno);
    }
}

// The link's own kind says nothing about where writing would end, so the refusal must come from
// the FIFO behind it.
void MakeLinkToAFifo(const std::filesystem::path& folder)
{
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0644), 0);
    std::filesystem::create_symlink("pipe", folder / "out.mp4");
}

void MakeLinkLoop(const std::filesystem::path& folder)
{
    // A link can be made before its target exists, so the two can point at each other. Following
    // them has no end, and the system gives up with an error that the message must pass on.
    std::filesystem::create_symlink("loop", folder / "out.mp4");
    std::filesystem::create_symlink("out.mp4", folder / "loop");
}

void MakeExistingFile(const std::filesystem::path& folder)
{
    WriteText(folder / "out.mp4", kPrecious);
}

void MakeLinkToAFile(const std::filesystem::path& folder)
{
    WriteText(folder / "target.mp4", kPrecious);
    std::filesystem::create_symlink("target.mp4", folder / "out.mp4");
}

// out.mp4 -> sub/next -> ../target.mp4: each link is read from where it lies.
void MakeLinkChain(const std::filesystem::path& folder)
{
    WriteText(folder / "target.mp4", kPrecious);
    std::filesystem::create_directory(folder / "sub");
    // Read from sub, this leads to the target in the case's folder. Read from the folder that
    // holds out.mp4, it would lead outside the case altogether.
    std::filesystem::create_symlink("../target.mp4", folder / "sub" / "next");
    std::filesystem::create_symlink("sub/next", folder / "out.mp4");
}

void MakeDanglingLink(const std::filesystem::path& folder)
{
    // No new.mp4 is made. The run must create it where the link points and leave the link as it
    // is.
    std::filesystem::create_symlink("new.mp4", folder / "out.mp4");
}

// What `-o out.mp4` names, and how the run must go.
struct Destination {
    // Names the case's folder and also its audio file, so it has to be unique.
    const char* name;
    void (*make)(const std::filesystem::path& folder);
    bool goodInput; // or an audio input that fails part-way, once the partial file exists
    int exitCode;
    const char* message; // found in standard error; null for a run that must succeed
    // Relative to the case's folder, like the names in a snapshot. For a link it is the file at
    // the end, not out.mp4.
    const char* written; // for a good run: the entry that holds the recording afterwards
};

void PrintTo(const Destination& row, std::ostream* out)
{
    *out << row.name;
}

class Destinations : public ::testing::TestWithParam<Destination> {};

// mp4mux touches nothing but the one file it was asked to write, and that
// only when the recording is finished; nothing else is made or left.
TEST_P(Destinations, AreWrittenOnlyWhenFinishedAndOnlyIfRegularFiles)
{
    const Destination& c = GetParam();
    const std::filesystem::path folder = OutputDirectory("mp4mux") / "destinations" / c.name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WriteText(folder / "neighbour.txt", kPrecious);
    c.make(folder);
    // The helpers return nothing, and their assertions and skips end the helper alone. Without
    // this check the run would go on with a destination that was not made.
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {
        return;
    }
    Bytes audio = ReadFileBytes(AdtsStream(Audio(48000, 2, 1000)));
    if (!c.goodInput) {
        audio = LosingSync(audio);
    }
    // Written outside the case's folder, so that the snapshots hold only the destination and its
    // neighbour.
    const std::filesystem::path audioPath = Made(OutputDirectory("mp4mux") / (std::string(c.name) + ".aac"), audio);
    // Taken after the destination is made and before the run, so it is exactly what a refused or
    // failed run must leave behind.
    std::vector<FolderEntry> expected = Snapshot(folder);

    const CommandResult run = RunMp4mux("--video " + Quoted(H264Stream(Video(320, 240, 25))) + " --audio " +
                                        Quoted(audioPath) + " -o " + Quoted(folder / "out.mp4") + " --quiet");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    if (c.message != nullptr) {
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // This also shows that the partial file is gone, since it would be one more entry.
        EXPECT_EQ(Snapshot(folder), expected);
        return;
    }
    EXPECT_EQ(run.errors, "");
    const auto written =
        std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.name == c.written; });
    // Holds for the dangling link, whose target does not exist beforehand. The new file is added
    // as an entry and the list sorted again, because the comparison below goes by index:
    // neighbour.txt, new.mp4, out.mp4.
    if (written == expected.end()) {
        expected.push_back({c.written, std::filesystem::file_type::regular, "", ""});
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    }
    const std::vector<FolderEntry> after = Snapshot(folder);
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The recording's bytes cannot be known in advance, so its type and first box are checked
        // instead. The other entries must be identical, which includes a link out.mp4 with its old
        // target.
        if (after[i].name == c.written) {
            EXPECT_EQ(after[i].type, std::filesystem::file_type::regular);
            EXPECT_EQ(TopLevelBoxes(folder / c.written).at(0).type, "ftyp");
        } else {
            EXPECT_EQ(after[i], expected[i]);
        }
    }
    EXPECT_EQ(DecodeErrors(folder / c.written), "");
}

// The first six rows are refused with 2, though their input is good. The failing runs end with 3
// after the recording has begun, and the old file must still be whole. In the good runs through
// links, the file at the end of the links is written and the links stay links.
INSTANTIATE_TEST_SUITE_P(
    Cases, Destinations,
    ::testing::Values(
        Destination{"Fifo", MakeFifo, true, 2,
                    "out.mp4: is a FIFO, not a regular file; mp4mux writes only regular files", nullptr},
        Destination{"Socket", MakeSocket, true, 2, "out.mp4: is a socket, not a regular file", nullptr},
        Destination{"Folder", MakeFolder, true, 2, "out.mp4: is a folder, not a regular file", nullptr},
        Destination{"CharacterDevice", MakeCharacterDevice, true, 2, "out.mp4: is a character device", nullptr},
        Destination{"LinkToAFifo", MakeLinkToAFifo, true, 2, "out.mp4: is a FIFO", nullptr},
        Destination{"LinkLoop", MakeLinkLoop, true, 2, "out.mp4: too many levels of symbolic links", nullptr},
        Destination{"ExistingFileAndAFailingRun", MakeExistingFile, false, 3, "lost sync at byte", nullptr},
        Destination{"ExistingFileAndAGoodRun", MakeExistingFile, true, 0, nullptr, "out.mp4"},
        Destination{"LinkAndAFailingRun", MakeLinkToAFile, false, 3, "lost sync at byte", nullptr},
        Destination{"LinkAndAGoodRun", MakeLinkToAFile, true, 0, nullptr, "target.mp4"},
        Destination{"ChainOfLinks", MakeLinkChain, true, 0, nullptr, "target.mp4"},
        Destination{"DanglingLink", MakeDanglingLink, true, 0, nullptr, "new.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The recording takes the replaced file's place with that file's permissions,
// not those a new file gets.
TEST(Mp4muxRun, AReplacedFileKeepsItsPermissions)
{
    const std::filesystem::path output = Output("private.mp4");
    WriteText(output, kPrecious);
    // The mode is 0600, narrower than the 0644 that a new file gets under the common umask of 022,
    // so the two can be told apart.
    std::filesystem::permissions(output, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const CommandResult run =
        RunMp4mux("--audio " + Quoted(AdtsStream(Audio(48000, 2))) + " -o " + Quoted(output) + " --quiet");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(TopLevelBoxes(output).at(0).type, "ftyp");
    EXPECT_EQ(std::filesystem::status(output).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The summary cannot be written when nothing reads standard output; the
// file is written all the same, and the run says so with its exit code.
TEST(Mp4muxRun, AClosedStandardOutputDoesNotFailAFinishedRun)
{
    const std::filesystem::path output = Output("closed-output.mp4");
    // The outer braces give the whole pipeline's standard error to the capture.
    const CommandResult run =
        RunCommand("{ { " + ShellQuote(MP4MUX_PATH) + " --audio " + Quoted(AdtsStream(Audio(48000, 2))) + " -o " +
                   Quoted(output) + "; echo \"exit $?\" >&2; } | (exec 0<&-); }");
    EXPECT_NE(run.errors.find("exit 0"), std::string::npos) << run.errors;
    EXPECT_EQ(TopLevelBoxes(output).at(0).type, "ftyp");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant rather than an #if around the test, so the test's body is compiled in both kinds of
// build.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Memory that runs out anywhere on the way (threads, buffers, the module's
// own) ends the run with a message, never with an abort, and leaves no file.
TEST(Mp4muxRun, AnAddressSpaceLimitEndsTheRunCleanlyWhereverItBites)
{
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers reserve far more address space than any limit tried here";
    }
    // The streams are made before any limit is set, so the encoders do not run under it.
    const std::string video = Quoted(H264Stream(Video(1280, 720, 20, 30)));
    const std::string audio = Quoted(AdtsStream(Audio(48000, 2, 1000)));
    const std::filesystem::path folder = OutputDirectory("mp4mux") / "address-space";
    bool sawSuccess = false;
    bool sawFailure = false;
    // Goes up in steps of 1 MiB, 57 runs in all, because the place where memory runs out moves
    // with the limit.
    for (int megabytes = 8; megabytes <= 64; ++megabytes) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // ulimit counts in KiB, so 8 becomes 8192. The limit is set in the shell started for this
        // command, and exec puts mp4mux in that shell's place, so the test process is not affected
        // and the exit code is mp4mux's own.
        const CommandResult run =
            RunCommand("ulimit -v " + std::to_string(megabytes * 1024) + "; exec " + ShellQuote(MP4MUX_PATH) +
                       " --video " + video + " --audio " + audio + " -o " + Quoted(folder / "out.mp4") + " --quiet");
        // 4 is the muxer's own report when its writer runs out (the file cannot be created or written).
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1 || run.exitCode == 4)
            << megabytes << " MB: exit " << run.exitCode << ": " << run.errors;
        if (run.exitCode == 0) {
            sawSuccess = true;
            // The one entry is out.mp4; a second would be a partial file left behind.
            EXPECT_EQ(Snapshot(folder).size(), 1u) << megabytes << " MB";
        } else {
            sawFailure = true;
            EXPECT_EQ(run.errors.rfind("mp4mux: ", 0), 0u) << megabytes << " MB: " << run.errors;
            EXPECT_TRUE(std::filesystem::is_empty(folder)) << megabytes << " MB: " << run.errors;
        }
    }
    // Both outcomes must occur, or the range has missed the edge it is there to cross. If mp4mux
    // comes to need much more or less memory, the loop's bounds have to move.
    EXPECT_TRUE(sawFailure) << "no limit was low enough to matter";
    EXPECT_TRUE(sawSuccess) << "no limit was high enough for a run";
}

// A recording as a live source gives it: whole access units and whole ADTS
// frames, in pieces of about a tenth of a second each.
struct LiveRecording {
    Bytes video;
    Bytes audio;
    // Each vector of pieces has a vector of counts beside it with the same indexes, so a test that
    // fed some pieces can add up the frames they held.
    std::vector<Bytes> videoPieces;
    std::vector<Bytes> audioPieces;
    std::vector<std::size_t> framesInVideoPiece;
    std::vector<std::size_t> framesInAudioPiece;
};

LiveRecording Recording(int seconds)
{
    LiveRecording recording;
    recording.video = ReadFileBytes(H264Stream(Video(320, 240, 25 * seconds, 25)));
    recording.audio = ReadFileBytes(AdtsStream(Audio(48000, 2, 1000 * seconds)));
    const std::vector<AccessUnit> units = SplitAccessUnits(recording.video);
    // Three pictures at 25 a second make 0.12 s. Four seconds are 100 pictures, which give 33 full
    // pieces and a last one with a single picture.
    for (std::size_t i = 0; i < units.size(); i += 3) {
        Bytes piece;
        for (std::size_t j = i; j < std::min(i + 3, units.size()); ++j) {
            const Bytes unit = AnnexBBytes(units[j]);
            piece.insert(piece.end(), unit.begin(), unit.end());
        }
        recording.videoPieces.push_back(piece);
        recording.framesInVideoPiece.push_back(std::min<std::size_t>(3, units.size() - i));
    }
    std::size_t at = 0;
    while (at < recording.audio.size()) {
        Bytes piece;
        std::size_t frames = 0;
        // Five AAC frames last 5 x 1024 / 48000, or 0.107 s. The condition on the position makes
        // sure that the header bytes read below are there. The loop around this relies on the
        // stream being made of whole frames.
        for (; frames < 5 && at + 6 < recording.audio.size(); ++frames) {
            const uint8_t* header = recording.audio.data() + at;
            // ADTS spreads the frame's 13-bit length, header included, over three bytes: two bits,
            // eight bits, three bits. For the bytes 0x80, 0x2E and 0x7F that is 0 + 368 + 3, or
            // 371.
            const std::size_t length = ((header[3] & 3u) << 11) | (header[4] << 3) | (header[5] >> 5);
            piece.insert(piece.end(), header, header + length);
            at += length;
        }
        recording.audioPieces.push_back(piece);
        recording.framesInAudioPiece.push_back(frames);
    }
    return recording;
}

// mp4mux reading two FIFOs, as a recording application feeds it.
struct LiveRun {
    // mp4mux from two FIFOs into out.mp4, with `options` besides.
    explicit LiveRun(const std::string& name, const std::vector<std::string>& options = {})
        : folder(FreshFolder(name)), video(folder / "video.fifo"), audio(folder / "audio.fifo"),
          mp4mux(MP4MUX_PATH, Arguments(video.Path(), audio.Path(), folder / "out.mp4", options))
    {}

    // Static, since it is called while the members are still being constructed.
    static std::vector<std::string> Arguments(const std::filesystem::path& video, const std::filesystem::path& audio,
                                              const std::filesystem::path& output,
                                              const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments = {"--video",      video.string(), "--audio",
                                              audio.string(), "-o",           output.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    // Writes the first `pieces` pieces of each stream, and waits until
    // mp4mux records (its partial file is there) and has read them all.
    void Feed(const LiveRecording& recording, std::size_t pieces)
    {
        // The streams are written in turn, so neither gets far ahead of the other in time. Asking
        // for more pieces than the recording has throws, through at().
        for (std::size_t i = 0; i < pieces; ++i) {
            video.Write(recording.videoPieces.at(i));
            audio.Write(recording.audioPieces.at(i));
        }
        EXPECT_TRUE(video.Read(60) && audio.Read(60)) << "mp4mux does not read its inputs";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The partial file may appear a little after the last bytes were read, so it is looked for
        // every 5 ms, for a minute at most.
        while (!PartialFile() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(PartialFile()) << "mp4mux does not record";
    }
    // Goes by the extension, because the middle of the name differs from run to run. The folder is
    // fresh, so a partial file found here belongs to this run.
    std::optional<std::filesystem::path> PartialFile() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().extension() == ".partial") {
                return entry.path();
            }
        }
        return std::nullopt;
    }

    static std::filesystem::path FreshFolder(const std::string& name)
    {
        const std::filesystem::path path = OutputDirectory("mp4mux") / "live" / name;
        // Clears the FIFOs and any partial file of an earlier run; an old partial file would be
        // taken for this run's.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }

    // The order of these members matters, as they are constructed from top to bottom. The FIFOs
    // need the folder, and mp4mux is started last, when both FIFOs can be opened. Destruction goes
    // the other way, beginning with the child process.
    std::filesystem::path folder;
    FifoWriter video;
    FifoWriter audio;
    ChildProcess mp4mux;
};

// Adds up the first counts of the vector, as many as pieces were fed; that number may not exceed
// the vector's size.
std::size_t Sum(const std::vector<std::size_t>& counts, std::size_t first)
{
    return std::accumulate(counts.begin(), counts.begin() + static_cast<long>(first), std::size_t{0});
}

struct Interrupt {
    // Appears word for word in the expected message, so it must be the signal's usual name. It
    // names the run's folder too.
    const char* name;
    int signal;
    // Follows the shell's custom of 128 plus the signal's number: 2 gives 130, 15 gives 143 and 1
    // gives 129.
    int exitCode;
};

void PrintTo(const Interrupt& row, std::ostream* out)
{
    *out << row.name;
}

class Interrupts : public ::testing::TestWithParam<Interrupt> {};

// The signal comes while both inputs wait for more: what was read is in the
// finished file, which the run names as interrupted; but the last picture,
// whose end (the next picture's start) had not come, may be cut anywhere and
// is left out.
TEST_P(Interrupts, FinishTheFileWithWhatWasRead)
{
    const Interrupt& c = GetParam();
    const LiveRecording recording = Recording(4);
    LiveRun run(c.name);
    // Twelve pieces are 36 pictures and 60 audio frames, well within the four seconds recorded, so
    // that both inputs have more to come.
    const std::size_t pieces = 12;
    run.Feed(recording, pieces);
    // The writers still hold both FIFOs open, so mp4mux has seen no end of input and the signal
    // alone ends the run.
    run.mp4mux.Signal(c.signal);
    const std::optional<ChildEnd> end = run.mp4mux.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(end) << "mp4mux did not end on " << c.name;
    EXPECT_EQ(end->exitCode, c.exitCode) << end->errors;
    EXPECT_NE(end->errors.find(std::string("mp4mux: interrupted by ") + c.name +
                               " and finished with what was read until then, leaving out the picture it cut short"),
              std::string::npos)
        << end->errors;
    EXPECT_EQ(end->output.rfind((run.folder / "out.mp4").string() + ": 2 tracks", 0), 0u) << end->output;
    EXPECT_FALSE(run.PartialFile());
    const ProbedFile probed = Probe(run.folder / "out.mp4");
    ASSERT_EQ(probed.streams.size(), 2u);
    EXPECT_EQ(probed.streams[0].codecType, "video");
    // Of the 36 pictures fed, 35 must be there.
    EXPECT_EQ(probed.streams[0].readFrames, static_cast<int64_t>(Sum(recording.framesInVideoPiece, pieces)) - 1);
    // An ADTS header gives its frame's length, so the last audio frame is known to be whole and
    // none of the 60 is left out.
    EXPECT_EQ(probed.streams[1].readFrames, static_cast<int64_t>(Sum(recording.framesInAudioPiece, pieces)));
    EXPECT_EQ(DecodeErrors(run.folder / "out.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupts,
                         ::testing::Values(Interrupt{"SIGINT", SIGINT, 130}, Interrupt{"SIGTERM", SIGTERM, 143},
                                           Interrupt{"SIGHUP", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mp4muxRun, ASecondInterruptEndsTheRunAtOnceAndLeavesThePartialFile)
{
    const LiveRecording recording = Recording(4);
    LiveRun run("twice");
    run.Feed(recording, 12);
    // Two kinds, so that the second cannot merge into the first while pending.
    run.mp4mux.Signal(SIGINT);
    run.mp4mux.Signal(SIGTERM);
    const std::optional<ChildEnd> end = run.mp4mux.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(end);
    // Both signals may be pending at once and either may be handled first, so either code will do.
    EXPECT_TRUE(end->exitCode == 130 || end->exitCode == 143) << end->exitCode << ": " << end->errors;
    EXPECT_EQ(end->output, "");
    // Unlike a single interrupt, this must not put a file under the output's name, since it was
    // not finished.
    EXPECT_FALSE(std::filesystem::exists(run.folder / "out.mp4"));
    EXPECT_TRUE(run.PartialFile()) << "what was written stays under the partial file's name";
}

TEST(Mp4muxRun, StandardInputCanBeEitherInput)
{
    const std::filesystem::path video = H264Stream(Video(320, 240, 50));
    const std::filesystem::path audio = AdtsStream(Audio(48000, 2, 2000));
    const std::filesystem::path fromPipe = Output("video-from-a-pipe.mp4");
    // A pipe cannot be rewound, while the redirection further down gives mp4mux a regular file as
    // standard input. Between them the two runs cover both kinds, and both inputs.
    const CommandResult piped = RunCommand("cat " + Quoted(video) + " | " + ShellQuote(MP4MUX_PATH) +
                                           " --video - --audio " + Quoted(audio) + " -o " + Quoted(fromPipe));
    EXPECT_EQ(piped.exitCode, 0) << piped.errors;
    const std::filesystem::path fromFile = Output("audio-from-standard-input.mp4");
    const CommandResult redirected = RunCommand(ShellQuote(MP4MUX_PATH) + " --video " + Quoted(video) +
                                                " --audio - -o " + Quoted(fromFile) + " < " + Quoted(audio));
    EXPECT_EQ(redirected.exitCode, 0) << redirected.errors;
    for (const std::filesystem::path& output : {fromPipe, fromFile}) {
        const ProbedFile probed = Probe(output);
        ASSERT_EQ(probed.streams.size(), 2u) << output;
        // All 50 pictures are expected here, the last one too: the input came to its end, so that
        // picture is complete, unlike after an interrupt.
        EXPECT_EQ(probed.streams[0].readFrames, 50) << output;
        EXPECT_EQ(probed.streams[1].readFrames, static_cast<int64_t>(SplitAdts(ReadFileBytes(audio)).frames.size()))
            << output;
    }
}

// Read back from the file's index: the samples in file order, each run of
// one track's samples no longer than about a second, and the video track 1.
TEST(Mp4muxRun, InterleavesTheTracksByTimeTheVideoFirst)
{
    const std::filesystem::path output = Output("interleaved.mp4");
    const CommandResult run =
        RunMp4mux("--video " + Quoted(H264Stream(Video(320, 240, 250, 25))) + " --frame-rate 25 --audio " +
                  Quoted(AdtsStream(Audio(48000, 2, 10000))) + " -o " + Quoted(output) + " --quiet");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const LoadedBox moov(output, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].trackId, 1u);
    EXPECT_EQ(tracks[0].handler, "vide");
    EXPECT_EQ(tracks[1].handler, "soun");

    struct Placed {
        uint64_t offset;
        std::size_t track;
        double seconds;
    };
    std::vector<Placed> samples;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        for (const IndexedSample& sample : tracks[t].samples) {
            // The duration is put into seconds because the tracks count in different clocks; an
            // audio frame of 1024 ticks at 48000 becomes 0.0213.
            samples.push_back({sample.offset, t, static_cast<double>(sample.duration) / tracks[t].timeScale});
        }
    }
    // The offsets come from each track's own index, so sorting them together gives the order of
    // the samples in the file.
    std::sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    std::size_t runs = 0;
    // Has no step of its own: the inner loop takes at least the sample at i, and i then moves on
    // to the first sample of the other track.
    for (std::size_t i = 0; i < samples.size();) {
        double seconds = 0;
        std::size_t j = i;
        for (; j < samples.size() && samples[j].track == samples[i].track; ++j) {
            seconds += samples[j].seconds;
        }
        // The last run may hold what is left of the longer track.
        if (j < samples.size()) {
            // The tenth above a second leaves room for the samples that complete a run.
            EXPECT_LE(seconds, 1.1) << "run of track " << samples[i].track + 1 << " at byte " << samples[i].offset;
        }
        ++runs;
        i = j;
    }
    // Twenty seconds of media in runs of one second come to about 20; with runs of up to 1.1 s
    // there are a little over 18.
    EXPECT_GE(runs, 18u) << "ten seconds of each track in runs of a second at most";
}

// Fed slowly, the file grows while it is recorded, not only at the end.
TEST(Mp4muxRun, ALiveRecordingGrowsAsItGoes)
{
    const LiveRecording recording = Recording(6);
    LiveRun run("growing");
    std::vector<uintmax_t> sizes;
    // Stops before the last piece of the shorter stream. Both recordings have their own number of
    // pieces, so both limits are needed.
    for (std::size_t i = 0; i + 1 < recording.videoPieces.size() && i + 1 < recording.audioPieces.size(); ++i) {
        run.video.Write(recording.videoPieces[i]);
        run.audio.Write(recording.audioPieces[i]);
        ASSERT_TRUE(run.video.Drained(60) && run.audio.Drained(60));
        // Gives what was read time to reach the file. It also keeps the feeding close to real
        // time, as a piece holds about a tenth of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::optional<std::filesystem::path> partial = run.PartialFile();
        ASSERT_TRUE(partial);
        // A fragmented layout has its moov, with mvex, from the first second on.
        sizes.push_back(std::filesystem::file_size(*partial));
    }
    // Compares each size with the one before it: the iterator begins at the second size and the
    // lambda's own index at the first. The sizes 10, 10 and 30 count as one growth. The index
    // moves with each call, so the sizes must be visited in order.
    const std::size_t growths = static_cast<std::size_t>(std::count_if(
        sizes.begin() + 1, sizes.end(), [&, i = std::size_t{0}](uintmax_t size) mutable { return size > sizes[i++]; }));
    EXPECT_GE(growths, 4u) << "a second of media per fragment, six seconds fed";
    // Closing both writers is the ordinary end of input, after which the run must finish as if it
    // had read files.
    run.video.Close();
    run.audio.Close();
    const std::optional<ChildEnd> end = run.mp4mux.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, 0) << end->errors;
}

// Killed at any moment, a recording leaves its partial file, which plays
// everything fed to it but the last fragments under way: at most about two
// seconds are lost.
TEST(Mp4muxRun, AKilledRecordingPlaysUpToItsLastFragment)
{
    if (!BundledMp4Library) {
        GTEST_SKIP() << NeedsTheFragmentedLayout;
    }
    constexpr std::size_t FramesPerSecond = 25;
    // Whole-number division makes this 8, so twice that is 16 pieces, or 48 pictures: just under
    // two seconds.
    constexpr std::size_t PiecesPerSecond = FramesPerSecond / 3; // three pictures a piece
    const LiveRecording recording = Recording(4);
    // The fixed seed makes the attempts use the same piece counts in each run of the test, so a
    // failure can be repeated.
    std::mt19937 moments(20241224);
    // Both ends are included. Of the 34 pieces between 16 and 32 are fed, so there has been time
    // for a fragment and the input has not come to its end.
    std::uniform_int_distribution<std::size_t> piecesBeforeTheKill(2 * PiecesPerSecond,
                                                                   recording.videoPieces.size() - 2);
    for (int attempt = 0; attempt < 12; ++attempt) {
        LiveRun run("killed-" + std::to_string(attempt));
        const std::size_t pieces = piecesBeforeTheKill(moments);
        std::size_t framesFed = 0;
        for (std::size_t i = 0; i < pieces; ++i) {
            run.video.Write(recording.videoPieces[i]);
            run.audio.Write(recording.audioPieces[i]);
            framesFed += recording.framesInVideoPiece[i];
            // A piece holds 0.12 s of video, so this feeds about six times faster than a live
            // source.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(run.video.Drained(60) && run.audio.Drained(60));
        // Time for what went in to reach the file, as it would in a live
        // recording between two pictures.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // SIGKILL cannot be caught, so mp4mux gets no chance to finish or tidy up; what is on the
        // disk now is all there will be.
        run.mp4mux.Signal(SIGKILL);
        const std::optional<ChildEnd> end = run.mp4mux.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(end);
        EXPECT_EQ(end->signal, SIGKILL);
        const std::optional<std::filesystem::path> partial = run.PartialFile();
        ASSERT_TRUE(partial) << "attempt " << attempt;
        EXPECT_FALSE(std::filesystem::exists(run.folder / "out.mp4"));
        const ProbedFile probed = Probe(*partial);
        ASSERT_FALSE(probed.streams.empty()) << "attempt " << attempt << " after " << pieces << " pieces";
        // Two seconds are 50 pictures: after 96 fed, at least 46 must play. For the shortest feed
        // of 48 this bound asks for nothing, and it is the check for a stream above that shows a
        // fragment was written.
        EXPECT_GE(probed.streams[0].readFrames + static_cast<int64_t>(2 * FramesPerSecond),
                  static_cast<int64_t>(framesFed))
            << "attempt " << attempt;
        // More pictures than were fed would mean that some are indexed twice.
        EXPECT_LE(probed.streams[0].readFrames, static_cast<int64_t>(framesFed)) << "attempt " << attempt;
        EXPECT_EQ(DecodeErrorsBeforeTheCut(*partial), "") << "attempt " << attempt;
        ExpectRecoveredWhole(*partial, run.folder / "recovered.mp4", "recovered 2 tracks");
    }
}

struct DelayCase {
    const char* name;
    // Positive values make the audio start later than the video, negative ones the video later
    // than the audio.
    int milliseconds;
};

void PrintTo(const DelayCase& row, std::ostream* out)
{
    *out << row.name;
}

class KilledDelays : public ::testing::TestWithParam<DelayCase> {};

// A recording with --audio-delay killed after its first fragments places its
// tracks as the finished file would, and so does the file recovered from it.
TEST_P(KilledDelays, PlayTheirTracksInSync)
{
    const DelayCase& c = GetParam();
    const LiveRecording recording = Recording(4);
    LiveRun run(c.name, {"--audio-delay", std::to_string(c.milliseconds)});
    // Three quarters of the 34 pieces are 25, which is 75 pictures or three seconds: enough for
    // complete fragments even with a track half a second late.
    for (std::size_t i = 0; i < recording.videoPieces.size() * 3 / 4; ++i) {
        run.video.Write(recording.videoPieces[i]);
        run.audio.Write(recording.audioPieces[i]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(run.video.Drained(60) && run.audio.Drained(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.mp4mux.Signal(SIGKILL);
    ASSERT_TRUE(run.mp4mux.Wait(std::chrono::seconds(60)));
    const std::optional<std::filesystem::path> partial = run.PartialFile();
    ASSERT_TRUE(partial);
    const std::filesystem::path recovered = run.folder / "recovered.mp4";
    // The recovery reads the partial file and leaves it in place, so both files can be measured in
    // the loop below.
    ASSERT_EQ(RunMp4mux("--recover " + Quoted(*partial) + " -o " + Quoted(recovered) + " --quiet").exitCode, 0);
    for (const std::filesystem::path& file : {*partial, recovered}) {
        const ProbedFile probed = Probe(file);
        ASSERT_EQ(probed.streams.size(), 2u) << file;
        // The difference of the two starts is taken, so the result does not depend on where the
        // file's time begins, and a delay of -500 must give -0.5.
        const double audioAfterVideo = probed.streams[1].startSeconds - probed.streams[0].startSeconds;
        // The tolerance of 0.03 s is less than one picture, which lasts 0.04 s, so a shift by a
        // whole picture is noticed.
        EXPECT_NEAR(audioAfterVideo, c.milliseconds / 1000.0, 0.03) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, KilledDelays,
                         ::testing::Values(DelayCase{"AudioHalfASecondLate", 500},
                                           DelayCase{"VideoHalfASecondLate", -500}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
