/*
 * Builds ffmpeg command lines from option structs and runs them to produce test media. Each stream
 * function joins a name from VideoName or AudioName with source, encoder and container arguments
 * and passes both to MakeOnce, which returns the existing file or runs the command. The name is
 * the cache key, so an option that changes the output has to show in it. The Annex B references
 * first make their MP4 and then copy the video out of it. Plain byte reading and writing and
 * output folders complete the helpers.
 */
#include "tests/support/media.h"

#include "tests/support/process.h"
#include "tests/support/run_folder.h"

#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace orvelle::test {
namespace {

std::filesystem::path MediaDirectory()
{
    std::filesystem::path directory = ORVELLE_TEST_MEDIA_DIR;
    std::filesystem::create_directories(directory);
    return directory;
}

// Runs the ffmpeg command that writes `target` into a private file first and
// moves it into place, so a reader never sees a file being written.
std::filesystem::path MakeOnce(const std::string& name, const std::string& ffmpegArguments)
{
    const std::filesystem::path target = MediaDirectory() / name;
    // The name alone decides: a file found here is returned without looking at its contents or
    // needing ffmpeg. After a change to the arguments that the name does not show, the old file
    // would go on being used.
    if (std::filesystem::exists(target)) {
        return target;
    }
    RequireProgram("ffmpeg");
    // The process id keeps makers in different processes off each other's file. As the name ends
    // in .partial, ffmpeg cannot tell the container from it, so the arguments passed in have to
    // end with -f and a format.
    const std::filesystem::path partial = target.string() + "." + std::to_string(getpid()) + ".partial";
    const CommandResult result =
        RunCommand("ffmpeg -nostdin -v error -y " + ffmpegArguments + " " + ShellQuote(partial.string()));
    if (result.exitCode != 0) {
        std::filesystem::remove(partial);
        throw std::runtime_error("ffmpeg could not make " + name + ": " + result.errors);
    }
    // Source and target are in the same folder, so the rename replaces the name in one step; if
    // another process finished first, its file is replaced by this one.
    std::filesystem::rename(partial, target);
    return target;
}

// Each tag with the hash of its text, for the texts that are not empty:
// settings can be longer than a file name may be.
std::string HashedSuffix(std::initializer_list<std::pair<const char*, const char*>> settings)
{
    std::string suffix;
    for (const auto& [tag, text] : settings) {
        if (*text != '\0') {
            std::ostringstream hash;
            hash << std::hex << std::hash<std::string_view>{}(text);
            suffix += tag + hash.str();
        }
    }
    return suffix;
}

// Names the encoder settings beyond the defaults.
std::string EncoderSuffix(const H264Options& options)
{
    std::string suffix;
    if (options.bFrames != 0) {
        suffix += "_bf" + std::to_string(options.bFrames);
    }
    if (std::string_view(options.pixelFormat) != "yuv420p") {
        suffix += std::string("_") + options.pixelFormat;
    }
    if (std::string_view(options.preset) != "veryfast") {
        suffix += std::string("_") + options.preset;
    }
    return suffix +
           HashedSuffix({{"_x", options.x264Params}, {"_vf", options.videoFilter}, {"_bsf", options.bitstreamFilter}});
}

std::string VideoName(const H264Options& options)
{
    // The defaults give video_320x240_25fps_50f_gop25, and two B-frames add _bf2 to that.
    return "video_" + std::to_string(options.width) + "x" + std::to_string(options.height) + "_" +
           std::to_string(options.framesPerSecond) + "fps_" + std::to_string(options.frames) + "f_gop" +
           std::to_string(options.keyFrameInterval) + EncoderSuffix(options);
}

// The moving test pattern that every video encode starts from.
template <typename Options>
std::string VideoSource(const Options& options)
{
    return "-f lavfi -i testsrc2=size=" + std::to_string(options.width) + "x" + std::to_string(options.height) +
           ":rate=" + std::to_string(options.framesPerSecond);
}

std::string VideoEncoder(const H264Options& options)
{
    // Each piece begins with a space, so the result can be appended to whatever stands before it.
    // The free-form settings are quoted because they may hold characters the shell would act on,
    // and left out when empty.
    return " -pix_fmt " + std::string(options.pixelFormat) + " -c:v libx264 -preset " + options.preset + " -bf " +
           std::to_string(options.bFrames) + " -g " + std::to_string(options.keyFrameInterval) +
           (*options.x264Params == '\0' ? "" : " -x264-params " + ShellQuote(options.x264Params)) +
           (*options.videoFilter == '\0' ? "" : " -vf " + ShellQuote(options.videoFilter)) +
           (*options.bitstreamFilter == '\0' ? "" : " -bsf:v " + ShellQuote(options.bitstreamFilter));
}

std::string VideoName(const H265Options& options)
{
    std::string name = "hevc_" + std::to_string(options.width) + "x" + std::to_string(options.height) + "_" +
                       std::to_string(options.framesPerSecond) + "fps_" + std::to_string(options.frames) + "f_gop" +
                       std::to_string(options.keyFrameInterval) + "_" + options.pixelFormat + "_" + options.preset;
    return name + HashedSuffix({{"_x", options.x265Params}, {"_vf", options.videoFilter}});
}

std::string VideoEncoder(const H265Options& options)
{
    // The colon is added only before further settings: open-gop=0 gives
    // log-level=error:open-gop=0, while an empty string gives log-level=error alone.
    const std::string parameters =
        std::string("log-level=error") + (*options.x265Params == '\0' ? "" : ":") + options.x265Params;
    return " -pix_fmt " + std::string(options.pixelFormat) + " -c:v libx265 -preset " + options.preset + " -g " +
           std::to_string(options.keyFrameInterval) + " -x265-params " + ShellQuote(parameters) +
           (*options.videoFilter == '\0' ? "" : " -vf " + ShellQuote(options.videoFilter));
}

std::string AudioName(const AacOptions& options)
{
    return "audio_" + std::to_string(options.sampleRate) + "hz_" + std::to_string(options.channels) + "ch_" +
           std::to_string(options.milliseconds) + "ms";
}

std::string AudioEncoder(const AacOptions& options)
{
    return " -ac " + std::to_string(options.channels) + " -c:a aac -b:a 96k";
}

} // namespace

std::filesystem::path H264Stream(const H264Options& options)
{
    return MakeOnce(VideoName(options) + ".h264", VideoSource(options) + " -frames:v " +
                                                      std::to_string(options.frames) + VideoEncoder(options) +
                                                      " -f h264");
}

std::filesystem::path H265Stream(const H265Options& options)
{
    return MakeOnce(VideoName(options) + ".hevc", VideoSource(options) + " -frames:v " +
                                                      std::to_string(options.frames) + VideoEncoder(options) +
                                                      " -f hevc");
}

std::filesystem::path H265ReferenceMp4(const H265Options& options)
{
    // This is an encode of its own from the same source and settings as H265Stream, not a
    // repackaging of that file. The hvc1 tag is asked for because ffmpeg would otherwise write
    // hev1.
    return MakeOnce("reference_" + VideoName(options) + ".mp4", VideoSource(options) + " -frames:v " +
                                                                    std::to_string(options.frames) +
                                                                    VideoEncoder(options) + " -tag:v hvc1 -f mp4");
}

std::filesystem::path H265ReferenceAnnexB(const H265Options& options)
{
    const std::filesystem::path reference = H265ReferenceMp4(options);
    // Copying leaves the coded pictures as they are while the filter replaces length prefixes with
    // start codes. The reference_ prefix kept by stem() separates this file from the one
    // H265Stream makes.
    return MakeOnce(reference.stem().string() + ".hevc",
                    "-i " + ShellQuote(reference.string()) + " -map 0:v -c copy -bsf:v hevc_mp4toannexb -f hevc");
}

std::filesystem::path AdtsStream(const AacOptions& options)
{
    const std::string source = "sine=frequency=440:sample_rate=" + std::to_string(options.sampleRate);
    // Dividing by 1000.0 keeps fractions of a second: 2500 ms becomes 2.500000.
    return MakeOnce(AudioName(options) + ".aac", "-f lavfi -i " + source + " -t " +
                                                     std::to_string(options.milliseconds / 1000.0) +
                                                     AudioEncoder(options) + " -f adts");
}

std::filesystem::path ReferenceMp4(const ReferenceMp4Options& options)
{
    // ffmpeg applies an option to the next file named, so the inputs gather in one string and the
    // output's options in another, joined at the end with the inputs first.
    std::string name = "reference_" + VideoName(options.video);
    std::string arguments = VideoSource(options.video);
    // A length for the whole file rather than a count of pictures, which would
    // end the audio with the last picture out of the encoder's lookahead.
    std::string encoders = " -t " +
                           std::to_string(static_cast<double>(options.video.frames) / options.video.framesPerSecond) +
                           VideoEncoder(options.video);
    if (options.audio) {
        const AacOptions& audio = *options.audio;
        name += "_" + AudioName(audio) + "_delay" + std::to_string(options.audioDelayMilliseconds);
        // The offset stands before the sine input and so shifts the sound alone; 500 ms is written
        // as 0.500000. With two inputs, the maps pick the picture from the first and the sound
        // from the second.
        arguments += " -itsoffset " + std::to_string(options.audioDelayMilliseconds / 1000.0) +
                     " -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(audio.sampleRate) +
                     ":duration=" + std::to_string(audio.milliseconds / 1000.0) + " -map 0:v -map 1:a";
        encoders += AudioEncoder(audio);
    }
    if (options.negativeCompositionOffsets) {
        name += "_negative";
        encoders += " -movflags negative_cts_offsets";
    }
    return MakeOnce(name + ".mp4", arguments + encoders + " -f mp4");
}

std::filesystem::path ReferenceAnnexB(const ReferenceMp4Options& options)
{
    const std::filesystem::path reference = ReferenceMp4(options);
    return MakeOnce(reference.stem().string() + ".h264",
                    "-i " + ShellQuote(reference.string()) + " -map 0:v -c copy -bsf:v h264_mp4toannexb -f h264");
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    // Stream buffer iterators take the bytes unformatted, so whitespace is kept; an empty file
    // gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its failed state and the write does nothing, so this
    // check catches that as well.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path OutputDirectory(const char* suite)
{
    std::filesystem::path directory = RunFolder() / suite;
    std::filesystem::create_directories(directory);
    return directory;
}

} // namespace orvelle::test
