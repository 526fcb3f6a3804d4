// Every dialect an encoder may speak, through Wine's own Filter Graph
// Manager: mp4mux's source filter presents encoder output repackaged into
// each (tests/dialects), the muxer from the registry records it, and each
// recording is listed in RECORDINGS/manifest for check_dialects.sh to hold
// against the encoder's own output, natively. Each type the muxer must
// refuse is answered at connection with VFW_E_TYPE_NOT_ACCEPTED, and a
// stream that makes no track is reported before the completion.
//   wine_dialect_recording_tests MEDIA RECORDINGS
// MEDIA holds what make_media.sh makes.
#include "framework/owned_object.h"
#include "orvelle/abort_codes.h"
#include "orvelle/muxer_class_id.h"
#include "platform/hresult_checks.h"
#include "tests/dialects/audio_dialects.h"
#include "tests/dialects/refused_types.h"
#include "tests/dialects/video_dialects.h"
#include "tests/wine/com_apartment.h"
#include "tests/wine/dialect_stream.h"
#include "tests/wine/graph_host.h"
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/input_file.h"
#include "tools/mp4mux/source_filter.h"
#include "tools/mp4mux/video_input.h"
#include "tools/mp4mux/wide_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orvelle::wine {
namespace {

using test::AudioDialect;
using test::VideoDialect;

std::filesystem::path media;
std::filesystem::path recordings;

// Far more than two seconds of media take on a loaded machine.
constexpr long EndTimeoutMs = 60000;
constexpr FrameRate VideoRate = {25, 1};
constexpr REFERENCE_TIME FrameDuration = 10000000 / 25;

// Which of make_media.sh's files a recording is made from.
struct Sources {
    const char* video = "video.h264";
    const char* audio = "audio.aac";
};

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// `type` made of the parts, its block from CoTaskMemAlloc as a record's is.
HRESULT MakeType(const GUID& major, const GUID& subtype, const GUID& formatType, const std::vector<std::uint8_t>& block,
                 MediaTypeRecord& type)
{
    type.majortype = major;
    type.subtype = subtype;
    type.formattype = block.empty() ? FORMAT_None : formatType;
    type.bFixedSizeSamples = FALSE;
    type.lSampleSize = 0;
    if (!block.empty()) {
        type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
        if (type.pbFormat == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(type.pbFormat, block.data(), block.size());
        type.cbFormat = static_cast<ULONG>(block.size());
    }
    return S_OK;
}

// The events of the graph, from the run to its completion or the timeout.
struct GraphEvents {
    std::vector<GraphEvent> events;
    bool completed = false;
};

// The encoders' inputs, opened, and the parameter sets a sequence header is
// made of.
class Encoders {
public:
    void Open(const Sources& sources, VideoCodec codec = VideoCodec::H264)
    {
        videoPath = (media / sources.video).string();
        audioPath = (media / sources.audio).string();
        std::string problem;
        ASSERT_TRUE(videoFile.Open(videoPath, problem)) << videoPath << ": " << problem;
        ASSERT_TRUE(audioFile.Open(audioPath, problem)) << audioPath << ": " << problem;
        ASSERT_EQ(video.emplace(videoFile, videoPath, videoFile.Size(), VideoRate, 0).Open(), S_OK) << video->Error();
        ASSERT_EQ(audio.emplace(audioFile, audioPath, audioFile.Size(), 0).Open(), S_OK) << audio->Error();
        stream = FileBytes(videoPath);
        sets = test::FindFirstParameterSets(stream, codec);
        const AacConfiguration& configuration = audio->Configuration();
        audioShape = {configuration.sampleRate, configuration.channels, configuration.audioSpecificConfig};
    }

    test::VideoShape VideoShape() const
    {
        const auto& header = *reinterpret_cast<const VIDEOINFOHEADER*>(video->MediaType().pbFormat);
        return {header.bmiHeader.biWidth, header.bmiHeader.biHeight, FrameDuration, sets};
    }

    std::string videoPath;
    std::string audioPath;
    InputFile videoFile;
    InputFile audioFile;
    std::optional<VideoInput> video;
    std::optional<AudioInput> audio;
    std::vector<std::uint8_t> stream;
    std::vector<std::span<const std::uint8_t>> sets;
    test::AudioShape audioShape;
};

class DialectGraph : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(apartment.Result(), S_OK); }

    // The muxer from the registry writing `output`, the source's streams
    // joined to its input pins in their own types; the first refusal answered.
    HRESULT Build(const std::filesystem::path& output, ElementaryStream& video, ElementaryStream& audio)
    {
        RETURN_IF_FAILED(graph.emplace().Create());
        RETURN_IF_FAILED(
            CoCreateInstance(MuxerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, muxer.PutVoid()));
        ComPtr<IFileSinkFilter> sink;
        RETURN_IF_FAILED(muxer->QueryInterface(IID_IFileSinkFilter, sink.PutVoid()));
        const std::optional<WideString> name = Widen(output.string());
        if (!name) {
            return E_INVALIDARG;
        }
        RETURN_IF_FAILED(sink->SetFileName(name->c_str(), nullptr));
        const SourceStream streams[] = {{L"Video", &video}, {L"Audio", &audio}};
        HRESULT created = E_FAIL;
        source = OwnedObject<SourceFilter>(SourceFilter::Create(streams, &created));
        RETURN_IF_FAILED(created);
        RETURN_IF_FAILED(graph->Builder()->AddFilter(muxer.Get(), L"Orvelle MP4 Muxer"));
        RETURN_IF_FAILED(graph->Builder()->AddFilter(source->BaseFilter(), L"Encoders"));
        const WCHAR* const inputNames[] = {L"Input Pin 1", L"Input Pin 2"};
        for (LONG i = 0; i < 2; ++i) {
            ComPtr<IPin> input;
            RETURN_IF_FAILED(muxer->FindPin(inputNames[i], input.Put()));
            RETURN_IF_FAILED(graph->Builder()->ConnectDirect(source->Pin(i).PinInterface(), input.Get(),
                                                             &source->Pin(i).Stream().MediaType()));
        }
        return S_OK;
    }

    GraphEvents RunToCompletion()
    {
        GraphEvents taken;
        EXPECT_TRUE(SUCCEEDED(graph->Control()->Run()));
        taken.completed = graph->EventsUntil(EC_COMPLETE, EndTimeoutMs, taken.events) == S_OK;
        EXPECT_EQ(graph->Control()->Stop(), S_OK);
        return taken;
    }

    // Records the encoders' output as the two dialects present it into
    // RECORDINGS/`name`.mp4, listed in the manifest with its sources.
    void Record(const std::string& name, const Sources& sources, const VideoDialect& videoDialect,
                const AudioDialect& audioDialect)
    {
        ASSERT_NO_FATAL_FAILURE(encoders.emplace().Open(sources, videoDialect.codec));
        MediaTypeRecord videoType;
        MediaTypeRecord audioType;
        ASSERT_EQ(MakeType(MEDIATYPE_Video, *videoDialect.subtype, *videoDialect.formatType,
                           test::VideoFormatBlock(videoDialect, encoders->VideoShape()), videoType),
                  S_OK);
        ASSERT_EQ(MakeType(MEDIATYPE_Audio, *audioDialect.subtype, FORMAT_WaveFormatEx,
                           test::AudioFormatBlock(audioDialect, encoders->audioShape), audioType),
                  S_OK);
        const test::AudioShape audioShape = encoders->audioShape;
        DialectStream video(*encoders->video, videoType, [&videoDialect](std::span<const std::uint8_t> unit) {
            return test::RepackAccessUnit(videoDialect, unit);
        });
        DialectStream audio(*encoders->audio, audioType,
                            [&audioDialect, audioShape](std::span<const std::uint8_t> frame) {
                                return test::RepackFrame(audioDialect, audioShape, frame);
                            });
        ASSERT_EQ(video.Result(), S_OK);
        ASSERT_EQ(audio.Result(), S_OK);

        const std::filesystem::path output = recordings / (name + ".mp4");
        std::filesystem::remove(output);
        ASSERT_EQ(Build(output, video, audio), S_OK);
        const GraphEvents taken = RunToCompletion();
        EXPECT_TRUE(taken.completed);
        for (const GraphEvent& event : taken.events) {
            EXPECT_NE(event.code, EC_ERRORABORT) << std::hex << event.first;
        }
        Release();
        encoders.reset();
        Note(output, sources.video, sources.audio, audioDialect.signalsSbr);
    }

    // A line of the manifest, ended by a line feed alone for the native
    // check: the recording, the video and the audio it holds
    // ("-" for none), and whether its configuration signals SBR.
    static void Note(const std::filesystem::path& output, const char* video, const char* audio, bool sbr)
    {
        std::ofstream(recordings / "manifest", std::ios::app | std::ios::binary)
            << output.filename().string() << ' ' << video << ' ' << audio << ' ' << (sbr ? "sbr" : "plain") << '\n';
    }

    // The graph first: it holds the filters.
    void Release()
    {
        graph.reset();
        muxer.Reset();
        source.Reset();
    }

    ComApartment apartment;
    std::optional<Encoders> encoders;
    std::optional<GraphHost> graph;
    ComPtr<IBaseFilter> muxer;
    OwnedObject<SourceFilter> source;
};

TEST_F(DialectGraph, RecordsEveryVideoDialect)
{
    for (const VideoDialect& dialect : test::VideoDialects()) {
        SCOPED_TRACE(dialect.name);
        // One-byte lengths hold units of at most 255 bytes.
        const char* video = dialect.codec == VideoCodec::H265 ? "video.hevc"
                            : dialect.lengthSize == 1         ? "video-small-units.h264"
                                                              : "video.h264";
        const Sources sources{video, "audio.aac"};
        Record(std::string("video-") + dialect.name, sources, dialect,
               test::AudioDialectNamed("RawAacWithConfiguration"));
    }
}

TEST_F(DialectGraph, RecordsEveryAudioDialect)
{
    for (const AudioDialect& dialect : test::AudioDialects()) {
        SCOPED_TRACE(dialect.name);
        // An SBR configuration over the 24 kHz core doubles it to 48 kHz.
        const Sources sources{"video.h264", dialect.signalsSbr ? "audio-24000.aac" : "audio.aac"};
        Record(std::string("audio-") + dialect.name, sources, test::VideoDialectNamed("H264InVideoInfo"), dialect);
    }
    // Built from cbSize 0: a fixed 44.1 kHz stereo configuration left most of
    // this stream undecodable.
    Record("audio-RawAacWithoutConfigurationMonoAt32000", {"video.h264", "audio-32000-mono.aac"},
           test::VideoDialectNamed("H264InVideoInfo"), test::AudioDialectNamed("RawAacWithoutConfiguration"));
}

TEST_F(DialectGraph, RefusesAtConnectionWhatCannotMakeATrack)
{
    ASSERT_NO_FATAL_FAILURE(encoders.emplace().Open({}));
    ASSERT_EQ(graph.emplace().Create(), S_OK);
    ASSERT_EQ(CoCreateInstance(MuxerClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, muxer.PutVoid()), S_OK);
    ASSERT_EQ(graph->Builder()->AddFilter(muxer.Get(), L"Orvelle MP4 Muxer"), S_OK);
    ComPtr<IPin> input;
    ASSERT_EQ(muxer->FindPin(L"Input Pin 1", input.Put()), S_OK);
    for (const test::RefusedType& refused : test::RefusedTypes()) {
        SCOPED_TRACE(refused.name);
        MediaTypeRecord type;
        ASSERT_EQ(MakeType(refused.majorType, refused.subtype, refused.formatType, refused.block, type), S_OK);
        DialectStream stream(*encoders->audio, type, [](std::span<const std::uint8_t> unit) {
            return std::vector<std::uint8_t>(unit.begin(), unit.end());
        });
        const SourceStream streams[] = {{L"Offered", &stream}};
        HRESULT created = E_FAIL;
        const OwnedObject<SourceFilter> offering(SourceFilter::Create(streams, &created));
        ASSERT_EQ(created, S_OK);
        ASSERT_EQ(graph->Builder()->AddFilter(offering->BaseFilter(), L"Encoder"), S_OK);
        EXPECT_EQ(graph->Builder()->ConnectDirect(offering->Pin(0).PinInterface(), input.Get(), &stream.MediaType()),
                  VFW_E_TYPE_NOT_ACCEPTED);
        ComPtr<IPin> peer;
        EXPECT_EQ(input->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
        ASSERT_EQ(graph->Builder()->RemoveFilter(offering->BaseFilter()), S_OK);
    }
    Release();
}

TEST_F(DialectGraph, ReportsAStreamThatMadeNoTrackBeforeTheCompletion)
{
    ASSERT_NO_FATAL_FAILURE(encoders.emplace().Open({}));
    // The parameter sets neither in the samples nor in the format block.
    const VideoDialect& withoutSets = test::VideoDialectNamed("H264SetsOnlyInAnAnnexBSequenceHeader");
    test::VideoShape shape = encoders->VideoShape();
    shape.sets.clear();
    MediaTypeRecord videoType;
    MediaTypeRecord audioType;
    ASSERT_EQ(MakeType(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_MPEG2Video,
                       test::VideoFormatBlock(withoutSets, shape), videoType),
              S_OK);
    ASSERT_EQ(AssignFrom(audioType, encoders->audio->MediaType()), S_OK);
    DialectStream video(*encoders->video, videoType, [&withoutSets](std::span<const std::uint8_t> unit) {
        return test::RepackAccessUnit(withoutSets, unit);
    });
    DialectStream audio(*encoders->audio, audioType, [](std::span<const std::uint8_t> frame) {
        return std::vector<std::uint8_t>(frame.begin(), frame.end());
    });
    const std::filesystem::path output = recordings / "lost-video.mp4";
    std::filesystem::remove(output);
    ASSERT_EQ(Build(output, video, audio), S_OK);
    const GraphEvents taken = RunToCompletion();
    Release();

    std::vector<long> codes;
    for (const GraphEvent& event : taken.events) {
        if (event.code == EC_ERRORABORT) {
            EXPECT_EQ(event.first, static_cast<LONG_PTR>(VideoStreamWithoutTrack));
        }
        if (event.code == EC_ERRORABORT || event.code == EC_COMPLETE) {
            codes.push_back(event.code);
        }
    }
    EXPECT_EQ(codes, (std::vector<long>{EC_ERRORABORT, EC_COMPLETE}));
    Note(output, "-", "audio.aac", false);
}

} // namespace
} // namespace orvelle::wine

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: wine_dialect_recording_tests MEDIA RECORDINGS\n");
        return 2;
    }
    orvelle::wine::media = argv[1];
    orvelle::wine::recordings = argv[2];
    std::filesystem::create_directories(orvelle::wine::recordings);
    std::filesystem::remove(orvelle::wine::recordings / "manifest");
    return RUN_ALL_TESTS();
}
