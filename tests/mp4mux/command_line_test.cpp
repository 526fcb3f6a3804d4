/*
 * Checks how ParseCommandLine turns a list of arguments into options or into a message saying what
 * is wrong. The tests go through Parse, which hands over a braced list of arguments. For accepted
 * lines they first require an empty problem text and then read the options back one by one.
 * Refused lines sit in a table that pairs the arguments with the message expected, and one
 * parameterised test runs once per row. The two halves complement each other: several limits are
 * accepted in a test at the top and refused one step further in the table.
 */
#include "tools/mp4mux/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace orvelle {
namespace {

// Takes a vector so that a test can write the arguments as a braced list. No program name goes in
// front: the first element is already the first argument, and an empty list stands for a command
// line with nothing on it. The views point at string literals, which outlive the call.
CommandLineParse Parse(std::vector<std::string_view> arguments)
{
    return ParseCommandLine(arguments);
}

TEST(CommandLine, TakesEveryOption)
{
    // The value -400 starts with a dash and is still taken for the delay, whereas the refused row
    // OptionTakenForValue shows that -o after --video is not taken for a file name.
    const CommandLineParse parse = Parse({"--video", "in.h264", "--frame-rate", "30000/1001", "--audio", "in.aac",
                                          "--audio-delay", "-400", "-o", "out.mp4", "--quiet"});
    // ASSERT ends the test on a refused line, so the checks below do not run on the options of a
    // failed parse.
    ASSERT_EQ(parse.problem, "");
    EXPECT_EQ(parse.options.videoPath, "in.h264");
    EXPECT_EQ(parse.options.audioPath, "in.aac");
    EXPECT_EQ(parse.options.outputPath, "out.mp4");
    ASSERT_TRUE(parse.options.frameRate.has_value());
    // 30000 and 1001 (7 x 11 x 13) share no factor, so the fraction comes through unreduced.
    EXPECT_EQ(parse.options.frameRate->numerator, 30000u);
    EXPECT_EQ(parse.options.frameRate->denominator, 1001u);
    EXPECT_EQ(parse.options.audioDelayMilliseconds, -400);
    EXPECT_TRUE(parse.options.quiet);
    EXPECT_EQ(parse.options.action, CommandLineAction::Mux);
    EXPECT_FALSE(parse.options.videoCodec.has_value()) << "the stream tells, unless the command line does";
}

TEST(CommandLine, TakesTheVideoCodecByName)
{
    for (const auto& [name, codec] : {std::pair{"h264", VideoCodec::H264}, std::pair{"hevc", VideoCodec::H265}}) {
        const CommandLineParse parse = Parse({"--video-codec", name, "--video", "in.bin", "-o", "out.mp4"});
        ASSERT_EQ(parse.problem, "") << name;
        // An empty optional compares unequal to a codec, so this also fails if the option was
        // accepted but not stored.
        EXPECT_EQ(parse.options.videoCodec, codec) << name;
    }
}

TEST(CommandLine, NeedsOnlyOneInputAndTheOutput)
{
    // The output comes before the input here and after it in the audio case below, so neither
    // order is required.
    const CommandLineParse video = Parse({"-o", "out.mp4", "--video", "in.h264"});
    ASSERT_EQ(video.problem, "");
    EXPECT_FALSE(video.options.frameRate.has_value()) << "the stream's own rate, unless the command line gives one";
    EXPECT_EQ(video.options.audioDelayMilliseconds, 0);
    EXPECT_TRUE(video.options.audioPath.empty());
    EXPECT_FALSE(video.options.quiet);

    const CommandLineParse audio = Parse({"--audio", "in.aac", "-o", "out.mp4"});
    ASSERT_EQ(audio.problem, "");
    EXPECT_TRUE(audio.options.videoPath.empty());
}

TEST(CommandLine, TakesStandardInputForEitherInput)
{
    // The dash is kept as the path itself. Either input may be the dash while the other names a
    // file; both at once is the refused row StandardInputTwice.
    const CommandLineParse video = Parse({"--video", "-", "--audio", "in.aac", "-o", "out.mp4"});
    ASSERT_EQ(video.problem, "");
    EXPECT_EQ(video.options.videoPath, "-");
    const CommandLineParse audio = Parse({"--video", "in.h264", "--audio", "-", "-o", "out.mp4"});
    ASSERT_EQ(audio.problem, "");
    EXPECT_EQ(audio.options.audioPath, "-");
}

TEST(CommandLine, TakesAudioDelaysEitherWayUpToTenMinutes)
{
    // Ten minutes are 10 x 60 x 1000 = 600000 milliseconds, and both ends are accepted; the
    // refused row DelayBeyondTenMinutes lies one past the lower end. std::pair deduces const char*
    // for texts of different lengths, so the entries share one type and can form a single list.
    for (const auto& [text, milliseconds] : {std::pair{"250", 250}, std::pair{"+250", 250}, std::pair{"-0", 0},
                                             std::pair{"600000", 600000}, std::pair{"-600000", -600000}}) {
        const CommandLineParse parse =
            Parse({"--video", "v.h264", "--audio", "a.aac", "--audio-delay", text, "-o", "o"});
        ASSERT_EQ(parse.problem, "") << text;
        EXPECT_EQ(parse.options.audioDelayMilliseconds, milliseconds) << text;
    }
}

TEST(CommandLine, TakesARecoveryWithItsOutput)
{
    // A recovery goes without --video and --audio, one of which a muxing line must have, but it
    // still needs -o. The table below holds the options that may not stand beside --recover.
    const CommandLineParse parse = Parse({"--recover", "out.mp4.0badcafe.partial", "-o", "out.mp4", "--quiet"});
    ASSERT_EQ(parse.problem, "");
    EXPECT_EQ(parse.options.action, CommandLineAction::Recover);
    EXPECT_EQ(parse.options.recoverPath, "out.mp4.0badcafe.partial");
    EXPECT_EQ(parse.options.outputPath, "out.mp4");
    EXPECT_TRUE(parse.options.quiet);
}

TEST(CommandLine, AskingForATextWinsOverEverythingAfterIt)
{
    for (const auto& [argument, action] :
         {std::pair{"-h", CommandLineAction::ShowUsage}, std::pair{"--help", CommandLineAction::ShowUsage},
          std::pair{"--version", CommandLineAction::ShowVersion}}) {
        // This line has no -o and ends in an unknown option, and either would be refused without
        // the request for a text. The empty problem shows that neither the argument after the
        // request nor the missing output is reported.
        const CommandLineParse parse = Parse({"--video", "in.h264", std::string_view(argument), "--bogus"});
        EXPECT_EQ(parse.options.action, action) << argument;
        EXPECT_EQ(parse.problem, "") << argument;
    }
}

struct Refused {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores, as GoogleTest requires.
    const char* name;
    // The views do not own their text. The rows use string literals, which last as long as the
    // program.
    std::vector<std::string_view> arguments;
    // The full message, not a fragment of it: rewording a message in the parser means changing its
    // row here.
    const char* problem;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Refused. Without it, a failing row would be printed as raw bytes.
void PrintTo(const Refused& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, SaysWhatIsWrong)
{
    const CommandLineParse parse = Parse(GetParam().arguments);
    // Only the message is compared; what the options hold after a refusal is left open.
    EXPECT_EQ(parse.problem, GetParam().problem);
}

// Several rows fix which message wins when more than one could apply. An empty line lacks input
// and output, and the input is reported. --video followed by -o is missing its file name. A delay
// with more digits than 64 bits can hold is out of range, not malformed, and the same delay given
// twice is refused although the values agree. The lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommandLine,
    ::testing::Values(
        Refused{"Nothing", {}, "no input: give --video, --audio or both"},
        Refused{"RecoveryWithoutOutput", {"--recover", "a.partial"}, "no output: give the MP4 file to write with -o"},
        Refused{"RecoveryWithAnInput",
                {"--recover", "a.partial", "--video", "in.h264", "-o", "o.mp4"},
                "--recover takes only -o and --quiet: the recording is read from the partial file"},
        Refused{"RecoveryWithADelay",
                {"--recover", "a.partial", "--audio-delay", "20", "-o", "o.mp4"},
                "--recover takes only -o and --quiet: the recording is read from the partial file"},
        Refused{"RecoveryFromStandardInput",
                {"--recover", "-", "-o", "o.mp4"},
                "--recover -: the partial file is read by position, so name a file"},
        Refused{"RecoveryTwice",
                {"--recover", "a.partial", "--recover", "b.partial", "-o", "o.mp4"},
                "--recover given twice"},
        Refused{"NoInput", {"-o", "out.mp4"}, "no input: give --video, --audio or both"},
        Refused{"NoOutput", {"--video", "in.h264"}, "no output: give the MP4 file to write with -o"},
        Refused{"UnknownOption", {"--video", "in.h264", "--fps", "30", "-o", "o.mp4"}, "unknown option '--fps'"},
        Refused{"StrayArgument", {"in.h264", "-o", "o.mp4"}, "unexpected argument 'in.h264'"},
        Refused{"MissingValueAtEnd", {"-o", "o.mp4", "--video"}, "--video needs a file name"},
        Refused{"EmptyValue", {"--audio", "", "-o", "o.mp4"}, "--audio needs a file name"},
        Refused{"OptionTakenForValue", {"--video", "-o", "o.mp4"}, "--video needs a file name"},
        Refused{"MissingRate", {"--video", "v.h264", "-o", "o.mp4", "--frame-rate"}, "--frame-rate needs a value"},
        Refused{"TwiceTheVideo", {"--video", "a.h264", "--video", "b.h264", "-o", "o.mp4"}, "--video given twice"},
        Refused{"TwiceTheOutput", {"--audio", "a.aac", "-o", "o.mp4", "-o", "p.mp4"}, "-o given twice"},
        Refused{"TwiceTheRate",
                {"--video", "v.h264", "--frame-rate", "25", "--frame-rate", "30", "-o", "o.mp4"},
                "--frame-rate given twice"},
        Refused{"RateNotANumber",
                {"--video", "v.h264", "--frame-rate", "fast", "-o", "o.mp4"},
                "--frame-rate 'fast' is not a frame rate: give an integer, a decimal or N/D such as 30000/1001"},
        Refused{"NegativeRate",
                {"--video", "v.h264", "--frame-rate", "-25", "-o", "o.mp4"},
                "--frame-rate '-25' must be greater than 0"},
        Refused{"UnknownCodec",
                {"--video", "v.bin", "--video-codec", "vp9", "-o", "o.mp4"},
                "--video-codec 'vp9' is not a codec mp4mux takes: give h264 or hevc"},
        Refused{"MissingCodec", {"--video", "v.bin", "-o", "o.mp4", "--video-codec"}, "--video-codec needs a value"},
        Refused{"TwiceTheCodec",
                {"--video", "v.bin", "--video-codec", "hevc", "--video-codec", "h264", "-o", "o.mp4"},
                "--video-codec given twice"},
        Refused{"CodecWithoutVideo",
                {"--audio", "a.aac", "--video-codec", "hevc", "-o", "o.mp4"},
                "--video-codec applies to the video: give --video too"},
        Refused{"RateWithoutVideo",
                {"--audio", "a.aac", "--frame-rate", "25", "-o", "o.mp4"},
                "--frame-rate applies to the video: give --video too"},
        Refused{"StandardInputTwice",
                {"--video", "-", "--audio", "-", "-o", "o.mp4"},
                "standard input (-) can be only one of the inputs"},
        Refused{"OutputToStandardOutput",
                {"--audio", "a.aac", "-o", "-"},
                "-o -: an MP4 file is finished by writing back into it, so it cannot go to standard output; name a "
                "file"},
        Refused{"MissingDelay",
                {"--video", "v.h264", "--audio", "a.aac", "-o", "o.mp4", "--audio-delay"},
                "--audio-delay needs a value"},
        Refused{"DelayInSeconds",
                {"--video", "v.h264", "--audio", "a.aac", "--audio-delay", "0.25", "-o", "o.mp4"},
                "--audio-delay '0.25' is not a whole number of milliseconds, such as 250 or -400"},
        Refused{"DelayWithoutDigits",
                {"--video", "v.h264", "--audio", "a.aac", "--audio-delay", "-", "-o", "o.mp4"},
                "--audio-delay '-' is not a whole number of milliseconds, such as 250 or -400"},
        Refused{"DelayBeyondTenMinutes",
                {"--video", "v.h264", "--audio", "a.aac", "--audio-delay", "-600001", "-o", "o.mp4"},
                "--audio-delay '-600001' is out of range: give milliseconds from -600000 to 600000 (10 minutes "
                "either way)"},
        Refused{"DelayOfManyDigits",
                {"--video", "v.h264", "--audio", "a.aac", "--audio-delay", "99999999999999999999999", "-o", "o.mp4"},
                "--audio-delay '99999999999999999999999' is out of range: give milliseconds from -600000 to 600000 "
                "(10 minutes either way)"},
        Refused{"TwiceTheDelay",
                {"--video", "v.h264", "--audio", "a.aac", "--audio-delay", "1", "--audio-delay", "1", "-o", "o.mp4"},
                "--audio-delay given twice"},
        Refused{"DelayWithoutVideo",
                {"--audio", "a.aac", "--audio-delay", "250", "-o", "o.mp4"},
                "--audio-delay places the audio against the video: give --video and --audio"},
        Refused{"DelayWithoutAudio",
                {"--video", "v.h264", "--audio-delay", "250", "-o", "o.mp4"},
                "--audio-delay places the audio against the video: give --video and --audio"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle
