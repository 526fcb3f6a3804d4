/*
 * Looks at media files through outside programs and turns what they print into values that tests
 * can compare. ffprobe and the mp4box.js script report JSON, which goes through RunJson; ffmpeg
 * and gst-launch-1.0 print plain text. StreamIndexOf and PresentationTimes work on results already
 * read, and VideoPresentationTimes chains them with Probe and ProbePackets. DecodeErrors,
 * DecodeErrorsBeforeTheCut and PlayWithGstreamer hand back a program's complaints as text, where
 * the other readers throw on a failing exit.
 */
#include "tests/support/readers.h"

#include "tests/support/process.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace orvelle::test {
namespace {

// gst-launch-1.0 now and then never ends after an error in a pipeline with
// queues: a run past two minutes is ended and counts as failed (exit 124).
const std::string GstLaunch = "timeout --kill-after=10 120 gst-launch-1.0";

using nlohmann::json;

json RunJson(const std::string& program, const std::string& command)
{
    RequireProgram(program);
    const CommandResult result = RunCommand(command);
    if (result.exitCode != 0) {
        throw std::runtime_error(program + " failed (" + std::to_string(result.exitCode) + "): " + result.errors);
    }
    try {
        return json::parse(result.output);
    } catch (const json::exception& error) {
        throw std::runtime_error(program + " printed no JSON: " + std::string(error.what()));
    }
}

// ffprobe prints most numbers as strings.
int64_t Integer(const json& object, const char* key)
{
    // A missing key gives -1, so that the width of an audio stream, say, cannot pass for a real
    // value. The test is also needed because operator[] on a const object must not be given a key
    // that is absent.
    if (!object.contains(key)) {
        return -1;
    }
    const json& value = object[key];
    return value.is_string() ? std::stoll(value.get<std::string>()) : value.get<int64_t>();
}

double Real(const json& object, const char* key)
{
    if (!object.contains(key)) {
        return 0;
    }
    const json& value = object[key];
    return value.is_string() ? std::stod(value.get<std::string>()) : value.get<double>();
}

std::string Text(const json& object, const char* key)
{
    return object.contains(key) ? object[key].get<std::string>() : std::string();
}

int TimeBaseDenominator(const std::string& timeBase)
{
    // "1/12800" gives 12800; the numerator is not looked at, so the result is ticks per second
    // only for time bases of the form 1/n. Text without a slash, such as the empty string of a
    // missing key, gives 0.
    const size_t slash = timeBase.find('/');
    return slash == std::string::npos ? 0 : std::stoi(timeBase.substr(slash + 1));
}

} // namespace

ProbedFile Probe(const std::filesystem::path& file)
{
    // -count_frames has ffprobe decode the streams, which gives nb_read_frames, the frames really
    // found, beside the nb_frames that the container states.
    const json report = RunJson("ffprobe", "ffprobe -v error -count_frames -show_streams -show_format -of json " +
                                               ShellQuote(file.string()));
    ProbedFile probed;
    for (const json& stream : report.value("streams", json::array())) {
        ProbedStream entry;
        entry.codecType = Text(stream, "codec_type");
        entry.codecName = Text(stream, "codec_name");
        entry.profile = Text(stream, "profile");
        entry.width = static_cast<int>(Integer(stream, "width"));
        entry.height = static_cast<int>(Integer(stream, "height"));
        entry.sampleRate = static_cast<int>(Integer(stream, "sample_rate"));
        entry.channels = static_cast<int>(Integer(stream, "channels"));
        entry.frames = Integer(stream, "nb_frames");
        entry.readFrames = Integer(stream, "nb_read_frames");
        entry.durationTs = Integer(stream, "duration_ts");
        entry.timeBaseDenominator = TimeBaseDenominator(Text(stream, "time_base"));
        entry.seconds = Real(stream, "duration");
        entry.startSeconds = Real(stream, "start_time");
        probed.streams.push_back(entry);
    }
    probed.seconds = Real(report.value("format", json::object()), "duration");
    return probed;
}

std::vector<ProbedPacket> ProbePackets(const std::filesystem::path& file, int streamIndex)
{
    const json report = RunJson("ffprobe", "ffprobe -v error -select_streams " + std::to_string(streamIndex) +
                                               " -show_entries packet=pts,dts,duration,size,pos,flags -of json " +
                                               ShellQuote(file.string()));
    std::vector<ProbedPacket> packets;
    for (const json& packet : report.value("packets", json::array())) {
        // ffprobe's flags begin with K for a key frame and with an underscore otherwise.
        packets.push_back({Integer(packet, "pts"), Integer(packet, "dts"), Integer(packet, "duration"),
                           Integer(packet, "size"), Integer(packet, "pos"), Text(packet, "flags").starts_with("K")});
    }
    return packets;
}

std::string DecodeErrors(const std::filesystem::path& file)
{
    RequireProgram("ffmpeg");
    const CommandResult result = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " -f null -");
    // A failing exit that printed nothing would otherwise return the same empty string as a decode
    // without errors.
    if (result.exitCode != 0 && result.errors.empty()) {
        return "ffmpeg exited with " + std::to_string(result.exitCode);
    }
    return result.errors;
}

std::string DecodeErrorsBeforeTheCut(const std::filesystem::path& file)
{
    std::istringstream lines(DecodeErrors(file));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // A line with either phrase is taken as ffmpeg's word on the missing end of the file and
        // is dropped; the others are kept, among them the exit status text DecodeErrors makes up
        // when ffmpeg is silent.
        if (line.find("partial file") == std::string::npos && line.find("truncated") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

int StreamIndexOf(const ProbedFile& probed, const std::string& codecType)
{
    for (std::size_t index = 0; index < probed.streams.size(); ++index) {
        if (probed.streams[index].codecType == codecType) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

std::vector<double> PresentationTimes(const std::vector<ProbedPacket>& packets, int timeBase)
{
    // Packets come in decoding order, so with B-frames the first need not have the smallest pts
    // and the whole list is searched. The times keep the packets' order: pts 1024, 2560 and 1536
    // at 12800 ticks a second become 0, 0.12 and 0.04.
    int64_t first = packets.empty() ? 0 : packets[0].pts;
    for (const ProbedPacket& packet : packets) {
        first = std::min(first, packet.pts);
    }
    std::vector<double> seconds;
    for (const ProbedPacket& packet : packets) {
        seconds.push_back(static_cast<double>(packet.pts - first) / timeBase);
    }
    return seconds;
}

std::vector<double> VideoPresentationTimes(const std::filesystem::path& file)
{
    const ProbedFile probed = Probe(file);
    const int video = StreamIndexOf(probed, "video");
    // Without a video stream the index is -1, which the cast turns into a huge value that at()
    // refuses, so the call ends in an exception rather than in times.
    return PresentationTimes(ProbePackets(file, video),
                             probed.streams.at(static_cast<std::size_t>(video)).timeBaseDenominator);
}

std::vector<std::string> PictureHashes(const std::filesystem::path& file)
{
    RequireProgram("ffmpeg");
    // Passthrough gives one line per decoded picture; otherwise ffmpeg might repeat or drop
    // pictures to hold a constant rate and the list would no longer match what the file has.
    const CommandResult result = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) +
                                            " -map 0:v:0 -fps_mode passthrough -f framemd5 -");
    if (result.exitCode != 0) {
        throw std::runtime_error("ffmpeg could not decode " + file.string() + ": " + result.errors);
    }
    // Lines of stream index, dts, pts, duration, size and hash; # starts a comment.
    std::vector<std::string> hashes;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.rfind(',');
        if (!line.empty() && line[0] != '#' && comma != std::string::npos) {
            hashes.push_back(line.substr(comma + 1 + line.substr(comma + 1).find_first_not_of(' ')));
        }
    }
    return hashes;
}

GstreamerPlayback PlayWithGstreamer(const std::filesystem::path& file, PlayedTracks tracks)
{
    RequireProgram("gst-launch-1.0");
    // Each decoded buffer goes to a file of its own: the count of files is
    // exact, where fakesink's messages under -v are not all printed.
    std::string folder = (std::filesystem::temp_directory_path() / "orvelle-gstreamer-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        throw std::runtime_error("cannot make a folder for GStreamer's output");
    }
    const std::filesystem::path pictures = std::filesystem::path(folder) / "pictures";
    const std::filesystem::path sound = std::filesystem::path(folder) / "sound";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(sound);
    // The H.264 decoder takes the demuxer's access units as they are; HEVC
    // goes through its parser, as players have it.
    std::string pipeline = "filesrc location=" + ShellQuote(file.string()) + " ! qtdemux name=demux";
    // Each branch has a queue and thus a thread of its own; with both tracks on the demuxer's
    // single thread, one sink waiting for its first buffer could keep the other from getting any.
    if (tracks.video) {
        pipeline += std::string(" demux.video_0 ! queue ! ") + (tracks.hevc ? "h265parse ! avdec_h265" : "avdec_h264") +
                    " ! multifilesink location=" + ShellQuote((pictures / "%06d").string());
    }
    if (tracks.audio) {
        pipeline += " demux.audio_0 ! queue ! aacparse ! avdec_aac ! multifilesink location=" +
                    ShellQuote((sound / "%06d").string());
    }
    const CommandResult result = RunCommand(GstLaunch + " -q " + pipeline + " 2>&1");
    GstreamerPlayback playback;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("ERROR") || line.starts_with("WARNING")) {
            playback.errors += line + "\n";
        }
    }
    // A run that the timeout ended may have printed no such line; without this text it would look
    // like one that played through.
    if (result.exitCode != 0 && playback.errors.empty()) {
        playback.errors = "gst-launch-1.0 exited with " + std::to_string(result.exitCode);
    }
    const auto count = [](const std::filesystem::path& directory) {
        return static_cast<int64_t>(
            std::distance(std::filesystem::directory_iterator(directory), std::filesystem::directory_iterator()));
    };
    // Counted while the folder still exists: one file per buffer under the %06d names, so three
    // decoded pictures give 000000 to 000002 and a count of 3. A track not asked for leaves its
    // folder empty and counts 0.
    playback.pictures = count(pictures);
    playback.audioBuffers = count(sound);
    std::filesystem::remove_all(folder);
    return playback;
}

double GstreamerAudioSeconds(const std::filesystem::path& file)
{
    RequireProgram("gst-launch-1.0");
    // No decoder is in this pipeline: identity sees the AAC frames as the demuxer timed them, and
    // with silent=false and -v their times are printed.
    const CommandResult result =
        RunCommand(GstLaunch + " -v filesrc location=" + ShellQuote(file.string()) +
                   " ! qtdemux name=demux demux.audio_0 ! identity silent=false ! fakesink 2>&1");
    // identity tells of each buffer: "..., pts: 0:00:01.984000000, duration: 0:00:00.021333333, ...".
    double end = 0;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const auto clock = [&line](const char* field) -> std::optional<double> {
            const std::size_t at = line.find(field);
            int hours = 0;
            int minutes = 0;
            double seconds = 0;
            // All three numbers have to be read: 0:00:01.984000000 gives 1.984, while a field that
            // is absent or holds no clock time gives nothing and the line is passed over.
            if (at == std::string::npos ||
                std::sscanf(line.c_str() + at + std::strlen(field), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) {
                return std::nullopt;
            }
            return hours * 3600.0 + minutes * 60.0 + seconds;
        };
        const std::optional<double> pts = clock("pts: ");
        const std::optional<double> duration = clock("duration: ");
        if (pts && duration) {
            // The largest end is kept, so the order of the buffers does not matter: 1.984 plus
            // 0.021333 gives about 2.005. Without any buffer the result stays 0.
            end = std::max(end, *pts + *duration);
        }
    }
    if (result.exitCode != 0) {
        throw std::runtime_error("gst-launch-1.0 could not play " + file.string() + ": " + result.output);
    }
    return end;
}

std::vector<int64_t> GstreamerPictureTimes(const std::filesystem::path& file)
{
    RequireProgram("gst-launch-1.0");
    // The sink posts a message for every buffer, which -m prints whole.
    const CommandResult result =
        RunCommand(GstLaunch + " -m filesrc location=" + ShellQuote(file.string()) +
                   " ! qtdemux name=demux demux.video_0 ! queue ! avdec_h264 ! multifilesink location=/dev/null "
                   "post-messages=true 2>&1");
    if (result.exitCode != 0) {
        throw std::runtime_error("gst-launch-1.0 failed (" + std::to_string(result.exitCode) + "): " + result.output);
    }
    std::vector<int64_t> times;
    std::istringstream lines(result.output);
    constexpr std::string_view field = "stream-time=(guint64)";
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(field);
        // The element name leaves out messages of other elements that carry a stream time too.
        // stoll stops at the first character after the digits; the value is in nanoseconds, so
        // 40000000 is 0.04 seconds.
        if (line.find("GstMultiFileSink") != std::string::npos && at != std::string::npos) {
            times.push_back(std::stoll(line.substr(at + field.size())));
        }
    }
    return times;
}

ParsedMovie ParseWithMp4BoxJs(const std::filesystem::path& file, Mp4BoxJsDetail detail)
{
    const std::filesystem::path script = std::filesystem::path(ORVELLE_TEST_JS_DIR) / "mp4info.mjs";
    if (!std::filesystem::exists(std::filesystem::path(ORVELLE_TEST_JS_DIR) / "node_modules" / "mp4box")) {
        throw std::runtime_error("mp4box.js is not installed; install it with: npm ci --prefix " ORVELLE_TEST_JS_DIR);
    }
    const json report = RunJson("node", "node " + ShellQuote(script.string()) + " " + ShellQuote(file.string()) +
                                            (detail == Mp4BoxJsDetail::SampleTimes ? " --samples" : ""));
    ParsedMovie movie;
    // at() throws when a key is missing, so a report without one of these fields stops the test
    // instead of giving a default, as Integer and Text would.
    movie.timescale = report.at("timescale").get<uint32_t>();
    movie.duration = report.at("duration").get<uint64_t>();
    movie.fragmented = report.at("fragmented").get<bool>();
    for (const json& track : report.at("tracks")) {
        // The values are matched to the fields of ParsedTrack by position, so their order has to
        // follow its declaration. The lists left empty and the -1 are placeholders that the code
        // below replaces; without SampleTimes, compositionOffsetsVersion and sampleTimes are left
        // as set here.
        ParsedTrack parsed{track.at("id").get<uint32_t>(),
                           track.at("codec").get<std::string>(),
                           track.at("timescale").get<uint32_t>(),
                           track.at("duration").get<uint64_t>(),
                           track.at("movieDuration").get<uint64_t>(),
                           track.at("samples").get<uint64_t>(),
                           {},
                           track.at("avcExtension").get<std::vector<uint8_t>>(),
                           -1,
                           {}};
        for (const json& edit : track.at("edits")) {
            parsed.edits.push_back({edit.at("segmentDuration").get<uint64_t>(), edit.at("mediaTime").get<int64_t>(),
                                    edit.at("rate").get<int>()});
        }
        if (detail == Mp4BoxJsDetail::SampleTimes) {
            parsed.compositionOffsetsVersion = track.at("compositionOffsetsVersion").get<int>();
            for (const json& sample : track.at("sampleTimes")) {
                parsed.sampleTimes.push_back({sample.at("decode").get<int64_t>(),
                                              sample.at("composition").get<int64_t>(),
                                              sample.at("duration").get<uint32_t>()});
            }
        }
        movie.tracks.push_back(std::move(parsed));
    }
    return movie;
}

} // namespace orvelle::test
