/*
 * Turns the arguments into a CommandLine, or into one problem phrased for the user.
 * ParseCommandLine goes through them from left to right, takes the value after each option that
 * needs one and stops at the first thing wrong. Only when all are taken are they judged together,
 * by RecoveryProblem if a partial file was named and by MuxProblem otherwise. An empty path or an
 * unset optional means that the option was not given, and both the duplicate checks and the final
 * ones rest on that.
 */
#include "tools/mp4mux/command_line.h"

#include "tools/mp4mux/input_file.h"

#include <algorithm>

namespace orvelle {
namespace {

std::string Quoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(1, '\'').append(text).append(1, '\'');
    return quoted;
}

// Where a file-name option stores its value.
std::string* FileOption(std::string_view name, CommandLine& options)
{
    if (name == "--video") {
        return &options.videoPath;
    }
    if (name == "--audio") {
        return &options.audioPath;
    }
    if (name == "-o") {
        return &options.outputPath;
    }
    if (name == "--recover") {
        return &options.recoverPath;
    }
    return nullptr;
}

// Whole milliseconds, with an optional sign; the problem, or empty.
std::string ParseAudioDelay(std::string_view text, int32_t& milliseconds)
{
    const bool negative = text.starts_with("-");
    // At most one sign is dropped: "+250" leaves "250", while "-" alone leaves nothing and "--5"
    // leaves "-5", both refused as no number.
    const std::string_view digits = negative || text.starts_with("+") ? text.substr(1) : text;
    int64_t magnitude = 0;
    bool valid = !digits.empty();
    for (const char digit : digits) {
        valid = valid && digit >= '0' && digit <= '9';
        if (!valid) {
            break;
        }
        // Held at one past the limit, so that no run of digits can overflow: "6000000" reaches
        // 600000, then 6000000, which becomes 600001 and stays there. The loop still goes on to
        // the end, so a stray letter after a huge number is reported as such and not as out of
        // range.
        magnitude = std::min<int64_t>(magnitude * 10 + (digit - '0'), int64_t{LongestAudioDelayMilliseconds} + 1);
    }
    if (!valid) {
        return "is not a whole number of milliseconds, such as 250 or -400";
    }
    if (magnitude > LongestAudioDelayMilliseconds) {
        return "is out of range: give milliseconds from -" + std::to_string(LongestAudioDelayMilliseconds) + " to " +
               std::to_string(LongestAudioDelayMilliseconds) + " (10 minutes either way)";
    }
    // Written only on success; the limit checked above keeps the value well within 32 bits.
    milliseconds = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return {};
}

// The names --video-codec takes.
std::optional<VideoCodec> VideoCodecNamed(std::string_view name)
{
    if (name == "h264") {
        return VideoCodec::H264;
    }
    if (name == "hevc") {
        return VideoCodec::H265;
    }
    return std::nullopt;
}

const char* const NoOutput = "no output: give the MP4 file to write with -o";
const char* const OutputToStandardOutput =
    "-o -: an MP4 file is finished by writing back into it, so it cannot go to standard output; name a file";

// What keeps a complete command line from making a recording; empty when
// nothing does.
std::string MuxProblem(const CommandLine& options, bool audioDelayGiven)
{
    // The first problem found is the one reported, so the checks run from what is missing
    // altogether to what does not fit together. Past this one at least one input is known to be
    // there.
    if (options.videoPath.empty() && options.audioPath.empty()) {
        return "no input: give --video, --audio or both";
    }
    if (options.outputPath.empty()) {
        return NoOutput;
    }
    if (options.frameRate && options.videoPath.empty()) {
        return "--frame-rate applies to the video: give --video too";
    }
    if (options.videoCodec && options.videoPath.empty()) {
        return "--video-codec applies to the video: give --video too";
    }
    // The flag is needed because a delay of 0 is also the default: "--audio-delay 0" with a single
    // input is refused like any other delay.
    if (audioDelayGiven && (options.videoPath.empty() || options.audioPath.empty())) {
        return "--audio-delay places the audio against the video: give --video and --audio";
    }
    if (options.videoPath == StandardInputName && options.audioPath == StandardInputName) {
        return "standard input (-) can be only one of the inputs";
    }
    return options.outputPath == StandardInputName ? OutputToStandardOutput : "";
}

// Likewise for a recovery, which reads everything from the partial file.
std::string RecoveryProblem(const CommandLine& options, bool audioDelayGiven)
{
    // The quiet switch is left out of this test since it applies to a recovery too.
    if (!options.videoPath.empty() || !options.audioPath.empty() || options.frameRate || options.videoCodec ||
        audioDelayGiven) {
        return "--recover takes only -o and --quiet: the recording is read from the partial file";
    }
    if (options.recoverPath == StandardInputName) {
        return "--recover -: the partial file is read by position, so name a file";
    }
    if (options.outputPath.empty()) {
        return NoOutput;
    }
    return options.outputPath == StandardInputName ? OutputToStandardOutput : "";
}

} // namespace

CommandLineParse ParseCommandLine(std::span<const std::string_view> arguments)
{
    CommandLineParse parse;
    CommandLine& options = parse.options;
    bool audioDelayGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Asked for alone, a text wins over everything else on the line.
        if (argument == "-h" || argument == "--help") {
            options.action = CommandLineAction::ShowUsage;
            return parse;
        }
        if (argument == "--version") {
            options.action = CommandLineAction::ShowVersion;
            return parse;
        }
        if (argument == "--quiet") {
            options.quiet = true;
            continue;
        }
        const bool isFrameRate = argument == "--frame-rate";
        const bool isAudioDelay = argument == "--audio-delay";
        const bool isNumber = isFrameRate || isAudioDelay;
        const bool isCodec = argument == "--video-codec";
        // Points at the field inside parse.options that will take the value, or is null when the
        // argument is no file option. The number and codec branches below all return or continue,
        // so it is not null where it is used after them.
        std::string* file = FileOption(argument, options);
        if (file == nullptr && !isNumber && !isCodec) {
            parse.problem = argument.starts_with("-") ? "unknown option " + Quoted(argument)
                                                      : "unexpected argument " + Quoted(argument);
            return parse;
        }
        // A file name that looks like an option is far more often a
        // forgotten value ("-" alone is standard input); a number may be
        // negative and is judged below.
        if (i + 1 == arguments.size() || arguments[i + 1].empty() ||
            (!isNumber && arguments[i + 1].starts_with("-") && arguments[i + 1] != StandardInputName)) {
            parse.problem = std::string(argument) + (isNumber || isCodec ? " needs a value" : " needs a file name");
            return parse;
        }
        // Steps over the value as well, so that the loop does not take it for an option of its
        // own.
        const std::string_view value = arguments[++i];
        if (isCodec) {
            if (options.videoCodec) {
                parse.problem = "--video-codec given twice";
                return parse;
            }
            // An unknown name gives nullopt, which the next test turns into a problem; a known one
            // also marks the option as given.
            options.videoCodec = VideoCodecNamed(value);
            if (!options.videoCodec) {
                parse.problem = "--video-codec " + Quoted(value) + " is not a codec mp4mux takes: give h264 or hevc";
                return parse;
            }
            continue;
        }
        if (isFrameRate) {
            if (options.frameRate) {
                parse.problem = "--frame-rate given twice";
                return parse;
            }
            const FrameRateParse rate = ParseFrameRate(value);
            if (rate.problem != nullptr) {
                parse.problem = "--frame-rate " + Quoted(value) + " " + rate.problem;
                return parse;
            }
            options.frameRate = rate.rate;
            continue;
        }
        if (isAudioDelay) {
            if (audioDelayGiven) {
                parse.problem = "--audio-delay given twice";
                return parse;
            }
            // Set before the value is parsed, and read again after the loop by the final checks.
            audioDelayGiven = true;
            if (const std::string problem = ParseAudioDelay(value, options.audioDelayMilliseconds); !problem.empty()) {
                parse.problem = "--audio-delay " + Quoted(value) + " " + problem;
                return parse;
            }
            continue;
        }
        // Enough to find a repeated option, as no empty value gets this far. Two equal names are
        // refused as well.
        if (!file->empty()) {
            parse.problem = std::string(argument) + " given twice";
            return parse;
        }
        file->assign(value);
    }
    // Naming a partial file decides the action wherever it stands on the line, and the action is
    // set even when a problem is found, so the problem has to be looked at first.
    if (!options.recoverPath.empty()) {
        options.action = CommandLineAction::Recover;
        parse.problem = RecoveryProblem(options, audioDelayGiven);
    } else {
        parse.problem = MuxProblem(options, audioDelayGiven);
    }
    return parse;
}

} // namespace orvelle
