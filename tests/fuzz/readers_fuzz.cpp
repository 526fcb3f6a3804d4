// Any bytes through the Annex B and ADTS readers, the video input with its
// presentation order, and the frame-rate parser. Besides not crashing, every
// unit handed out must be the input's own bytes at the offset it reports,
// units must follow one another, every picture must get a time of its own
// (all the places from 0 up once the stream has ended), and a failure must
// come with a message naming the stream.
// The first byte chooses the window sizes and how the input is cut into reads,
// so that units straddle reads and windows grow and slide.
#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/annexb_reader.h"
#include "tools/mp4mux/frame_rate.h"
#include "tools/mp4mux/video_input.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace orvelle;

void Require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

bool IsInputAt(std::span<const uint8_t> input, uint64_t offset, std::span<const uint8_t> bytes)
{
    return offset <= input.size() && bytes.size() <= input.size() - offset &&
           (bytes.empty() || std::memcmp(input.data() + offset, bytes.data(), bytes.size()) == 0);
}

void ReadAnnexB(std::span<const uint8_t> input, WindowLimits limits, size_t chunk)
{
    MemoryByteSource source(input, chunk);
    AnnexBReader reader(source, "fuzz.h264", limits);
    VideoAccessUnit unit;
    uint64_t nextFree = 0;
    ReadStatus status;
    while ((status = reader.ReadAccessUnit(unit)) == ReadStatus::Ready) {
        Require(!unit.bytes.empty() && unit.offset >= nextFree && IsInputAt(input, unit.offset, unit.bytes));
        Require(reader.StreamFacts().width > 0 && reader.StreamFacts().height > 0);
        nextFree = unit.offset + unit.bytes.size();
    }
    Require(status == ReadStatus::End || reader.Error().rfind("fuzz.h264: ", 0) == 0);
    Require(reader.ReadAccessUnit(unit) == status);
}

void ReadVideo(std::span<const uint8_t> input, size_t chunk)
{
    MemoryByteSource source(input, chunk);
    VideoInput video(source, "fuzz.h264", input.size(), std::nullopt, 0);
    if (FAILED(video.Open())) {
        Require(video.Error().rfind("fuzz.h264: ", 0) == 0);
        return;
    }
    std::vector<REFERENCE_TIME> starts;
    StreamUnit unit;
    ReadStatus status;
    while ((status = video.NextUnit(unit)) == ReadStatus::Ready) {
        Require(!unit.bytes.empty() && unit.stop > unit.start && unit.start >= 0);
        starts.push_back(unit.start);
    }
    std::sort(starts.begin(), starts.end());
    Require(std::adjacent_find(starts.begin(), starts.end()) == starts.end());
    if (status == ReadStatus::End) {
        const FrameRate rate = video.ChosenFrameRate().rate;
        Require(!starts.empty() && starts.back() == FrameStartTime(rate, starts.size() - 1));
    } else {
        Require(video.Error().rfind("fuzz.h264: ", 0) == 0);
    }
}

void ReadAdts(std::span<const uint8_t> input, WindowLimits limits, size_t chunk)
{
    MemoryByteSource source(input, chunk);
    AdtsReader reader(source, "fuzz.aac", limits);
    AacFrame frame;
    uint64_t nextHeader = 0;
    ReadStatus status;
    while ((status = reader.ReadFrame(frame)) == ReadStatus::Ready) {
        Require(frame.offset == nextHeader && frame.offset + 1 < input.size());
        const size_t headerLength = (input[frame.offset + 1] & 1) != 0 ? 7 : 9;
        Require(!frame.bytes.empty() && IsInputAt(input, frame.offset + headerLength, frame.bytes));
        Require(reader.Configuration().sampleRate > 0 && reader.Configuration().channels > 0);
        nextHeader = frame.offset + headerLength + frame.bytes.size();
    }
    Require(status == ReadStatus::End || reader.Error().rfind("fuzz.aac: ", 0) == 0);
    Require(reader.ReadFrame(frame) == status);
}

void ParseRate(std::span<const uint8_t> input)
{
    const std::string_view text(reinterpret_cast<const char*>(input.data()), std::min<size_t>(input.size(), 40));
    const FrameRateParse parsed = ParseFrameRate(text);
    if (parsed.problem == nullptr) {
        Require(parsed.rate.numerator > 0 && parsed.rate.denominator > 0 && AverageTimePerFrame(parsed.rate) > 0);
        Require(FrameStartTime(parsed.rate, 2) >= FrameStartTime(parsed.rate, 1));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t knobs = data[0];
    const std::span<const uint8_t> input(data + 1, size - 1);
    const size_t initial = size_t{16} << (knobs & 0x07);
    const WindowLimits limits{initial, initial << ((knobs >> 3) & 0x03)};
    const size_t chunk = (knobs & 0x20) != 0 ? SIZE_MAX : 1 + (knobs >> 6) * 5;
    ReadAnnexB(input, limits, chunk);
    ReadVideo(input, chunk);
    ReadAdts(input, limits, chunk);
    ParseRate(input);
    return 0;
}
