// Bad input from upstream, case by case: broken access units, missing or
// short parameter sets, format blocks that are short, mislabelled or lie
// about their size, media type changes inside samples, samples without
// times, huge samples and times that run backwards. None may crash the
// filter or make it read outside a block (AddressSanitizer sees every read);
// each gets its own clear answer, and the file is still finished and read
// by ffprobe.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/readers.h"
#include "tests/support/recorded_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace orvelle::test {
namespace {

constexpr H264Options VideoOptions{
    .width = 128, .height = 96, .framesPerSecond = 25, .frames = 10, .keyFrameInterval = 5};
constexpr AacOptions AudioOptions{.sampleRate = 48000, .channels = 2, .milliseconds = 400};
constexpr REFERENCE_TIME VideoFrame = UnitsPerSecond / VideoOptions.framesPerSecond;
constexpr REFERENCE_TIME AudioFrame = 1024 * UnitsPerSecond / AudioOptions.sampleRate;
constexpr std::size_t VideoUnits = 10;
constexpr std::size_t AudioFrames = 12;
// Larger than any buffer on the road, and than the MP4 library's I/O buffer.
constexpr std::size_t HugeBytes = 40 << 20;

// A media type as a value, made into a record when it is handed over.
struct TypeValue {
    GUID major = GUID_NULL;
    GUID sub = GUID_NULL;
    GUID format = GUID_NULL;
    Bytes block;

    TestMediaType Make() const { return TestMediaType(major, sub, format, block); }
};

TypeValue Type(const GUID& major, const GUID& sub, const GUID& format = GUID_NULL, Bytes block = {})
{
    return {major, sub, format, std::move(block)};
}

TypeValue TypeValueOf(const AM_MEDIA_TYPE& type)
{
    Bytes block(type.pbFormat, type.pbFormat + type.cbFormat);
    return Type(type.majortype, type.subtype, type.formattype, std::move(block));
}

// One sample as upstream delivers it, with the answer Receive must give.
struct Delivery {
    Bytes bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    SampleTimes times = SampleTimes::StartAndStop;
    std::optional<TypeValue> changedType;
    HRESULT answer = S_OK;
};
using Deliveries = std::vector<Delivery>;

Delivery Timed(Bytes bytes, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    Delivery sample;
    sample.bytes = std::move(bytes);
    sample.start = start;
    sample.stop = stop;
    return sample;
}

// The streams made with ffmpeg, one Annex B sample per access unit and one
// raw frame per audio sample, stamped one after another.
struct CleanStreams {
    std::vector<std::vector<NalUnit>> videoUnits;
    Deliveries video;
    Deliveries audio;
    std::array<uint8_t, 2> audioConfig{};
};

Bytes AnnexBOf(const std::vector<NalUnit>& units)
{
    Bytes bytes;
    for (const NalUnit& nal : units) {
        bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 0x01});
        bytes.insert(bytes.end(), nal.bytes.begin(), nal.bytes.end());
    }
    return bytes;
}

const CleanStreams& Streams()
{
    static const CleanStreams streams = [] {
        CleanStreams made;
        REFERENCE_TIME start = 0;
        for (const AccessUnit& unit : EncodedVideoOf(VideoOptions).units) {
            made.videoUnits.push_back(unit.nalUnits);
            made.video.push_back(Timed(AnnexBOf(unit.nalUnits), start, start + VideoFrame));
            start += VideoFrame;
        }
        const AdtsFrames& frames = EncodedAudioOf(AudioOptions).adts;
        made.audioConfig = frames.audioSpecificConfig;
        start = 0;
        for (std::size_t index = 0; index < AudioFrames; ++index) {
            const auto frame = frames.frames[index];
            made.audio.push_back(Timed(Bytes(frame.begin(), frame.end()), start, start + AudioFrame));
            start += AudioFrame;
        }
        return made;
    }();
    return streams;
}

// The first access unit rebuilt from its NAL units, with `change` applied to
// each (returning false drops the unit).
Bytes FirstUnitWith(const std::function<bool(Bytes&)>& change)
{
    Bytes bytes;
    for (const NalUnit& nal : Streams().videoUnits[0]) {
        Bytes unit(nal.bytes.begin(), nal.bytes.end());
        if (change(unit)) {
            bytes.insert(bytes.end(), {0x00, 0x00, 0x00, 0x01});
            bytes.insert(bytes.end(), unit.begin(), unit.end());
        }
    }
    return bytes;
}

bool IsSps(const Bytes& unit)
{
    return (unit[0] & 0x1F) == 7;
}

Bytes WithLengthsForStartCodes(std::size_t index)
{
    Bytes bytes;
    for (const NalUnit& nal : Streams().videoUnits[index]) {
        const auto length = static_cast<std::uint32_t>(nal.bytes.size());
        bytes.insert(bytes.end(), {static_cast<BYTE>(length >> 24), static_cast<BYTE>(length >> 16),
                                   static_cast<BYTE>(length >> 8), static_cast<BYTE>(length)});
        bytes.insert(bytes.end(), nal.bytes.begin(), nal.bytes.end());
    }
    return bytes;
}

TypeValue WaveFormatWithCbSize(WORD cbSize, std::size_t blockBytes)
{
    TypeValue value = TypeValueOf(AacType(AudioOptions.sampleRate, AudioOptions.channels, {0x11, 0x90}));
    value.block[16] = static_cast<BYTE>(cbSize);
    value.block[17] = static_cast<BYTE>(cbSize >> 8);
    value.block.resize(blockBytes);
    return value;
}

struct HostileCase {
    const char* name;
    // Makes the connection types and the deliveries from the clean ones.
    std::function<void(TypeValue& videoType, TypeValue& audioType, Deliveries& video, Deliveries& audio)> spoil;
    std::vector<LONG_PTR> errors; // EC_ERRORABORT reasons, in order
    std::size_t videoSamples;
    std::size_t audioSamples;
    bool decodesCleanly;
    // What the video samples may last in all: a duration that wrapped round
    // would last some 13 hours.
    std::uint64_t mostVideoTicks = 90000 * 10;
    // The audio type cannot make a track: its connection is refused, and
    // the recording has the video alone.
    bool audioRefused = false;
};

constexpr std::uint64_t VideoTicks = 90000 * 10;

const HostileCase Cases[] = {
    {"Untouched", [](auto&, auto&, auto&, auto&) {}, {}, VideoUnits, AudioFrames, true},
    {"NalUnitsBehindLengthsInsteadOfStartCodes",
     [](auto&, auto&, Deliveries& video, auto&) {
         // No start code is found, so no parameter set either: no video
         // track, which the stop reports.
         for (std::size_t index = 0; index < video.size(); ++index) {
             video[index].bytes = WithLengthsForStartCodes(index);
         }
     },
     {VideoStreamWithoutTrack},
     0,
     AudioFrames,
     true},
    {"NalUnitsCutShort",
     [](auto&, auto&, Deliveries& video, auto&) {
         for (std::size_t index = 1; index < video.size(); ++index) {
             video[index].bytes.resize(video[index].bytes.size() * 2 / 3);
         }
     },
     {},
     VideoUnits,
     AudioFrames,
     false},
    {"EmptyAndTrailingStartCodes",
     [](auto&, auto&, Deliveries& video, auto&) {
         for (Delivery& sample : video) {
             sample.bytes.insert(sample.bytes.begin(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x01});
             sample.bytes.insert(sample.bytes.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01});
         }
     },
     {},
     VideoUnits,
     AudioFrames,
     false},
    {"MissingSps",
     [](auto&, auto&, Deliveries& video, auto&) {
         video[0].bytes = FirstUnitWith([](Bytes& unit) { return !IsSps(unit); });
     },
     // The configuration cannot make a track, which ends the recording;
     // the audio waited for the video track, which comes first.
     {FileWriteError},
     0,
     0,
     false},
    {"SpsShorterThanFourBytes",
     [](auto&, auto&, Deliveries& video, auto&) {
         video[0].bytes = FirstUnitWith([](Bytes& unit) {
             if (IsSps(unit)) {
                 unit.resize(3);
             }
             return true;
         });
     },
     {FileWriteError},
     0,
     0,
     false},
    {"ShortVideoFormatBlock",
     [](TypeValue& videoType, auto&, auto&, auto&) { videoType.block.resize(40); },
     {},
     VideoUnits,
     AudioFrames,
     true},
    {"VideoFormatBlockOfTheWrongType",
     [](TypeValue& videoType, auto&, auto&, auto&) { videoType.format = FORMAT_WaveFormatEx; },
     {},
     VideoUnits,
     AudioFrames,
     true},
    {"NoVideoFormatBlock",
     [](TypeValue& videoType, auto&, auto&, auto&) { videoType = Type(MEDIATYPE_Video, MEDIASUBTYPE_H264); },
     {},
     VideoUnits,
     AudioFrames,
     true},
    // A block that lies counts as none, and raw frames without one have no
    // rate: the audio cannot be described, so it is not taken.
    {"AudioCbSizeLongerThanTheBlock",
     [](auto&, TypeValue& audioType, auto&, auto&) { audioType = WaveFormatWithCbSize(200, 20); },
     {},
     VideoUnits,
     0,
     true,
     VideoTicks,
     true},
    {"ShortAudioFormatBlock",
     [](auto&, TypeValue& audioType, auto&, auto&) { audioType = WaveFormatWithCbSize(0, 10); },
     {},
     VideoUnits,
     0,
     true,
     VideoTicks,
     true},
    {"AudioFormatBlockOfTheWrongType",
     [](auto&, TypeValue& audioType, auto&, auto&) { audioType.format = FORMAT_VideoInfo; },
     {},
     VideoUnits,
     0,
     true,
     VideoTicks,
     true},
    {"RefusedTypeChangeInsideASample",
     [](auto&, auto&, Deliveries& video, auto&) {
         video[5].changedType = Type(MEDIATYPE_Audio, MEDIASUBTYPE_H264);
         video[5].answer = VFW_E_INVALIDMEDIATYPE;
         for (std::size_t index = 6; index < video.size(); ++index) {
             video[index].answer = VFW_E_RUNTIME_ERROR;
         }
     },
     {VFW_E_TYPE_NOT_ACCEPTED},
     5,
     AudioFrames,
     true},
    {"TypeChangesWithShortFormatBlocks",
     [](auto&, auto&, Deliveries& video, Deliveries& audio) {
         // The video's keeps its samples as they were and is taken (its block
         // is not read); the audio's gives no rate for its frames, which
         // stops the stream.
         video[3].changedType = Type(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo, {1, 2, 3});
         audio[3].changedType = Type(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, {7});
         audio[3].answer = VFW_E_INVALIDMEDIATYPE;
         for (std::size_t index = 4; index < audio.size(); ++index) {
             audio[index].answer = VFW_E_RUNTIME_ERROR;
         }
     },
     {VFW_E_TYPE_NOT_ACCEPTED},
     VideoUnits,
     3,
     true},
    {"SamplesWithoutTimes",
     [](auto&, auto&, Deliveries& video, Deliveries& audio) {
         // The last picture, so that no later one refers to it.
         video.back().times = SampleTimes::None;
         video.back().answer = VFW_E_SAMPLE_TIME_NOT_SET;
         audio[2].times = SampleTimes::None;
         audio[2].answer = VFW_E_SAMPLE_TIME_NOT_SET;
     },
     {},
     VideoUnits - 1,
     AudioFrames - 1,
     true},
    {"HugeSample",
     [](auto&, auto&, Deliveries& video, auto&) {
         // Filler data, which decoders skip.
         Bytes filler(HugeBytes, 0xFF);
         filler[0] = 0x0C;
         video[2].bytes.insert(video[2].bytes.end(), {0x00, 0x00, 0x00, 0x01});
         video[2].bytes.insert(video[2].bytes.end(), filler.begin(), filler.end());
     },
     {},
     VideoUnits,
     AudioFrames,
     true},
    {"StopTimesGoingBackwards",
     [](auto&, auto&, Deliveries& video, auto&) {
         // 1, 2, 3, then 2 and 1 again, then 6 onwards.
         for (std::size_t index : {3u, 4u}) {
             video[index].start = (4 - static_cast<REFERENCE_TIME>(index)) * VideoFrame;
             video[index].stop = video[index].start + VideoFrame;
         }
     },
     // Units of no duration share their time stamp, which ffmpeg's muxer notes.
     {},
     VideoUnits,
     AudioFrames,
     false},
    {"TimesAtTheEndsOfTheRange",
     [](auto&, auto&, Deliveries& video, auto&) {
         video[6].start = INT64_MIN;
         video[6].stop = INT64_MAX;
         video[7].start = INT64_MIN;
         video[7].stop = INT64_MIN + 1;
     },
     // Each jump is held to the largest duration a sample can have.
     {},
     VideoUnits,
     AudioFrames,
     false,
     3 * std::uint64_t{UINT32_MAX}},
};

class HostileInput : public MuxFilterTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInput, IsAnsweredAndLeavesAFinishedFile)
{
    const HostileCase& hostile = GetParam();
    TypeValue videoType = TypeValueOf(H264Type(VideoFrame, VideoOptions.width, VideoOptions.height));
    const auto& config = Streams().audioConfig;
    TypeValue audioType = TypeValueOf(AacType(AudioOptions.sampleRate, AudioOptions.channels, {config[0], config[1]}));
    Deliveries videoSamples = Streams().video;
    Deliveries audioSamples = Streams().audio;
    ASSERT_EQ(videoSamples.size(), VideoUnits);
    hostile.spoil(videoType, audioType, videoSamples, audioSamples);

    std::size_t largest = 0;
    for (const Delivery& sample : videoSamples) {
        largest = std::max(largest, sample.bytes.size());
    }
    // One buffer is enough: each sample goes back before the next is taken.
    ASSERT_EQ(video.ConnectTo(filter.Pin(0), videoType.Make(), static_cast<LONG>(largest), 1), S_OK);
    const HRESULT audioConnected = audio.ConnectTo(filter.Pin(1), audioType.Make(), 4096, 1);
    ASSERT_EQ(audioConnected, hostile.audioRefused ? VFW_E_TYPE_NOT_ACCEPTED : S_OK);
    if (hostile.audioRefused) {
        audioSamples.clear();
    }
    const std::filesystem::path path = OutputDirectory("reliability") / (std::string(hostile.name) + ".mp4");
    std::filesystem::remove(path);
    ASSERT_EQ(filter->SetFileName(Wide(path).c_str(), nullptr), S_OK);

    // The held clock keeps every write for the final call, so the answers
    // do not depend on when the worker runs; only a queue past its cap (the
    // huge sample) has the writer woken early, since its Receive waits for it.
    clock.honourWakes = true;
    ASSERT_EQ(filter->Run(0), S_OK);
    const auto deliver = [](UpstreamPin& pin, const Delivery& sample, const char* stream, std::size_t index) {
        std::optional<TestMediaType> change;
        if (sample.changedType) {
            const TypeValue& changed = *sample.changedType;
            change.emplace(changed.major, changed.sub, changed.format, changed.block);
        }
        EXPECT_EQ(pin.Deliver(sample.bytes, sample.start, sample.stop, sample.times, change ? &*change : nullptr),
                  sample.answer)
            << stream << " sample " << index;
    };
    for (std::size_t index = 0; index < std::max(videoSamples.size(), audioSamples.size()); ++index) {
        if (index < audioSamples.size()) {
            deliver(audio, audioSamples[index], "audio", index);
        }
        if (index < videoSamples.size()) {
            deliver(video, videoSamples[index], "video", index);
        }
    }
    ASSERT_EQ(filter->Stop(), S_OK);

    std::vector<LONG_PTR> errors;
    for (const PostedEvent& event : graph.Events()) {
        if (event.code == EC_ERRORABORT) {
            errors.push_back(event.param1);
        }
    }
    EXPECT_EQ(errors, hostile.errors);
    const RecordedFile recorded = ReadRecordedFile(path);
    ASSERT_TRUE(recorded.readable) << recorded.problem;
    EXPECT_EQ(recorded.videoSamples, hostile.videoSamples);
    EXPECT_EQ(recorded.audioSamples, hostile.audioSamples);
    EXPECT_LE(recorded.videoTicks, hostile.mostVideoTicks);

    // ffprobe reads every sample the index holds.
    const ProbedFile probed = Probe(path);
    EXPECT_EQ(probed.streams.size(), (hostile.videoSamples > 0 ? 1u : 0u) + (hostile.audioSamples > 0 ? 1u : 0u));
    for (const ProbedStream& stream : probed.streams) {
        const std::size_t expected = stream.codecType == "video" ? hostile.videoSamples : hostile.audioSamples;
        EXPECT_EQ(stream.readFrames, static_cast<std::int64_t>(expected)) << stream.codecType;
    }
    if (hostile.decodesCleanly) {
        EXPECT_EQ(DecodeErrors(path), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
