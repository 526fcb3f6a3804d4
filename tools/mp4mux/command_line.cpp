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
    return nullptr;
}

// Whole milliseconds, with an optional sign; the problem, or empty.
std::string ParseAudioDelay(std::string_view text, int32_t& milliseconds)
{
    const bool negative = text.starts_with("-");
    const std::string_view digits = negative || text.starts_with("+") ? text.substr(1) : text;
    int64_t magnitude = 0;
    bool valid = !digits.empty();
    for (const char digit : digits) {
        valid = valid && digit >= '0' && digit <= '9';
        if (!valid) {
            break;
        }
        magnitude = std::min<int64_t>(magnitude * 10 + (digit - '0'), int64_t{LongestAudioDelayMilliseconds} + 1);
    }
    if (!valid) {
        return "is not a whole number of milliseconds, such as 250 or -400";
    }
    if (magnitude > LongestAudioDelayMilliseconds) {
        return "is out of range: give milliseconds from -" + std::to_string(LongestAudioDelayMilliseconds) + " to " +
               std::to_string(LongestAudioDelayMilliseconds) + " (10 minutes either way)";
    }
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
        const std::string_view value = arguments[++i];
        if (isCodec) {
            if (options.videoCodec) {
                parse.problem = "--video-codec given twice";
                return parse;
            }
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
            audioDelayGiven = true;
            if (const std::string problem = ParseAudioDelay(value, options.audioDelayMilliseconds); !problem.empty()) {
                parse.problem = "--audio-delay " + Quoted(value) + " " + problem;
                return parse;
            }
            continue;
        }
        if (!file->empty()) {
            parse.problem = std::string(argument) + " given twice";
            return parse;
        }
        file->assign(value);
    }
    if (options.videoPath.empty() && options.audioPath.empty()) {
        parse.problem = "no input: give --video, --audio or both";
    } else if (options.outputPath.empty()) {
        parse.problem = "no output: give the MP4 file to write with -o";
    } else if (options.frameRate && options.videoPath.empty()) {
        parse.problem = "--frame-rate applies to the video: give --video too";
    } else if (options.videoCodec && options.videoPath.empty()) {
        parse.problem = "--video-codec applies to the video: give --video too";
    } else if (audioDelayGiven && (options.videoPath.empty() || options.audioPath.empty())) {
        parse.problem = "--audio-delay places the audio against the video: give --video and --audio";
    } else if (options.videoPath == StandardInputName && options.audioPath == StandardInputName) {
        parse.problem = "standard input (-) can be only one of the inputs";
    } else if (options.outputPath == StandardInputName) {
        parse.problem = "-o -: an MP4 file is finished by writing back into it, so it cannot go to standard output; "
                        "name a file";
    }
    return parse;
}

} // namespace orvelle
