// Small inline fixtures for the core's tests: NAL units in MP4 form, format
// blocks, and a rig that wires queue, intake and writer together the way the
// filter does.
#pragma once

#include "core/entry_queue.h"
#include "core/mp4_writer.h"
#include "core/sample_intake.h"
#include "platform/sync.h"
#include "tests/core/h264/bitstream_builder.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orvelle::test {

// The units each behind its 4-byte big-endian length, as in an MP4 sample.
Bytes LengthPrefixed(std::initializer_list<Bytes> units);

// Format blocks as a connection media type would carry them.
struct FormatFixture {
    GUID formatType = GUID_NULL;
    Bytes bytes;
    FormatBlock Block() const { return {formatType, static_cast<ULONG>(bytes.size()), bytes.data()}; }
};
FormatFixture VideoInfoFormat(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame = 400000);
FormatFixture VideoInfo2Format(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame = 400000);
FormatFixture Mpeg2VideoFormat(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame = 400000);
FormatFixture WaveFormat(DWORD samplesPerSecond, const Bytes& extraBytes);

// An entry taken off the queue, its bytes copied and its block freed.
struct TakenEntry {
    EntryKind kind = EntryKind::Video;
    bool hasData = false;
    Bytes bytes;
    REFERENCE_TIME start = 0;
    std::uint32_t duration = 0;
    VideoCodec codec = VideoCodec::H264;
    bool sync = false;
    bool carriesParameterSets = false;
};

struct PostedEvent {
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
};

// The core as the filter holds it: the two locks, the queue, the intake and
// the writer, with the writer's events recorded.
class CoreRig final : public WriterEvents {
public:
    CoreRig();
    CoreRig(const CoreRig&) = delete;
    CoreRig& operator=(const CoreRig&) = delete;

    HRESULT Video(const Bytes& bytes, REFERENCE_TIME stop, REFERENCE_TIME start = 0, HRESULT timeResult = S_OK);
    HRESULT Audio(const Bytes& bytes, REFERENCE_TIME start = 0);

    // The owner's reset before a run: with both kinds connected unless told.
    void ResetForRun(const char* name, ConnectedTracks tracks = {.video = true, .audio = true});

    // Pops every queued entry (under the queue lock) and frees its block.
    std::vector<TakenEntry> TakeQueued();
    std::size_t QueuedCount();

    CriticalSection filterLock;
    CriticalSection queueLock;
    EntryQueue queue;
    SampleIntake intake;
    std::vector<PostedEvent> events;
    Mp4Writer writer;
    GUID videoSubtype = MEDIASUBTYPE_H264;
    GUID audioSubtype = MEDIASUBTYPE_RAW_AAC1;
    FormatFixture videoFormat = VideoInfoFormat(640, 360);
    FormatFixture audioFormat = WaveFormat(48000, {0x11, 0x90});

private:
    void PostWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;
};

} // namespace orvelle::test
