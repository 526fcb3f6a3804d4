// The conversion step of the sample intake: a delivered sample's bytes and
// times, and its connection's type, into queued entries.
#pragma once

#include "core/aac_stream_path.h"
#include "core/access_unit_builder.h"
#include "core/entry_producer.h"
#include "core/format_blocks.h"
#include "platform/dshow_types.h"
#include "platform/hresult.h"
#include "platform/sync.h"

#include <atomic>
#include <cstdint>

namespace orvelle {

// What the intake uses of the connection media type a sample arrived on.
struct IntakeConnection {
    GUID subtype = GUID_NULL;
    FormatBlock format;
};

// A delivered sample as IMediaSample reported it: buffer, actual data length,
// and the successful result of GetTime (S_OK or VFW_S_NO_STOP_TIME) with the
// times.
struct IntakeSample {
    const BYTE* bytes = nullptr;
    LONG length = 0;
    HRESULT timeResult = S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
};

// The writer's copy of what it needs from the last video connection's
// format block: the track size (absolute values, in the library's 16 bits).
struct alignas(8) VideoTrackFormat {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool present = false;
};

// The writer's copy of the last audio connection's sample rate.
struct alignas(8) AudioTrackFormat {
    std::uint32_t samplesPerSecond = 0;
    bool present = false;
};

// Holds the converter state (the video and audio converters, the formats
// published for the writer) and runs a sample through the converter of its
// connection's kind.
//
// Thread rules: TakeSample runs on the streaming threads; Reset, StopQueueing
// and ResumeQueueing on the worker or the owner's thread. Each takes the
// filter lock (re-entrant, so callers may hold it already), then the queue
// lock only around each push. The published formats are read by the writer
// without the filter lock.
class SampleIntake {
public:
    // The entries' blocks come from `blocks` while it has room.
    SampleIntake(CRITICAL_SECTION* filterLock, EntryQueue& queue, CRITICAL_SECTION* queueLock,
                 EntryBlockRing* blocks = nullptr);
    SampleIntake(const SampleIntake&) = delete;
    SampleIntake& operator=(const SampleIntake&) = delete;

    // S_OK when the sample was taken; the time result when its buffer is
    // null; S_FALSE while queueing is stopped (the writer has failed: the
    // sample is dropped); E_NOTIMPL for a subtype other than those of
    // VideoCodecOf and raw AAC.
    HRESULT TakeSample(const IntakeConnection& connection, const IntakeSample& sample);

    // Forgets the captured configurations, pending bytes and stop times, so
    // that the next file captures everything anew. The published formats stay.
    void Reset();

    // After the writer has failed, samples are dropped rather than queued, so
    // memory stays flat until the owner stops and resumes.
    void StopQueueing();
    void ResumeQueueing();
    bool IsQueueing() const;

    VideoTrackFormat PublishedVideoFormat() const { return videoFormat.load(); }
    AudioTrackFormat PublishedAudioFormat() const { return audioFormat.load(); }

    const AccessUnitBuilder& Video() const { return video; }
    const AacStreamPath& Audio() const { return audio; }

private:
    CRITICAL_SECTION* filterLock;
    EntryProducer producer;
    AccessUnitBuilder video;
    AacStreamPath audio;
    std::atomic<VideoTrackFormat> videoFormat;
    std::atomic<AudioTrackFormat> audioFormat;
    bool queueing = true;
};

} // namespace orvelle
