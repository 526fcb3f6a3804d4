#include "tools/mp4mux/command_line.h"

#include "tools/mp4mux/input_file.h"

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

} // namespace

CommandLineParse ParseCommandLine(std::span<const std::string_view> arguments)
{
    CommandLineParse parse;
    CommandLine& options = parse.options;
    bool frameRateGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return parse;
        }
        if (argument == "--quiet") {
            options.quiet = true;
            continue;
        }
        const bool isFrameRate = argument == "--frame-rate";
        std::string* file = FileOption(argument, options);
        if (file == nullptr && !isFrameRate) {
            parse.problem = argument.starts_with("-") ? "unknown option " + Quoted(argument)
                                                      : "unexpected argument " + Quoted(argument);
            return parse;
        }
        // A file name that looks like an option is far more often a
        // forgotten value ("-" alone is standard input); a frame rate may be
        // negative and is refused below.
        if (i + 1 == arguments.size() || arguments[i + 1].empty() ||
            (!isFrameRate && arguments[i + 1].starts_with("-") && arguments[i + 1] != StandardInputName)) {
            parse.problem = std::string(argument) + (isFrameRate ? " needs a value" : " needs a file name");
            return parse;
        }
        const std::string_view value = arguments[++i];
        if (isFrameRate) {
            if (frameRateGiven) {
                parse.problem = "--frame-rate given twice";
                return parse;
            }
            frameRateGiven = true;
            const FrameRateParse rate = ParseFrameRate(value);
            if (rate.problem != nullptr) {
                parse.problem = "--frame-rate " + Quoted(value) + " " + rate.problem;
                return parse;
            }
            options.frameRate = rate.rate;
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
    } else if (frameRateGiven && options.videoPath.empty()) {
        parse.problem = "--frame-rate applies to the video: give --video too";
    } else if (options.videoPath == StandardInputName && options.audioPath == StandardInputName) {
        parse.problem = "standard input (-) can be only one of the inputs";
    } else if (options.outputPath == StandardInputName) {
        parse.problem = "-o -: an MP4 file is finished by writing back into it, so it cannot go to standard output; "
                        "name a file";
    }
    return parse;
}

} // namespace orvelle
