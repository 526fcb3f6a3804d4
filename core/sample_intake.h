// The conversion step of the sample intake: a delivered sample's bytes and
// times, and its connection's type, into queued entries.
#pragma once

#include "core/aac_stream_path.h"
#include "core/access_unit_builder.h"
#include "core/entry_producer.h"
#include "core/format_blocks.h"
#include "core/stream_types.h"
#include "platform/dshow_types.h"
#include "platform/hresult.h"
#include "platform/sync.h"

#include <atomic>
#include <cstdint>

namespace orvelle {

// What the intake uses of the connection media type a sample arrived on: the
// subtype (a row of AcceptedStreamTypes) and the format block.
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

// Holds the converter state (the video and audio converters, the formats
// published for the writer) and runs a sample through the converter of its
// connection's kind, as its row of AcceptedStreamTypes says.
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

    // S_OK when the sample was taken (or dropped for a connection whose
    // format cannot make a track, which the pins refuse); the time result
    // when its buffer is null; S_FALSE while queueing is stopped (the writer
    // has failed: the sample is dropped); VFW_E_INVALIDMEDIATYPE when the
    // stream's own headers change its configuration, so that it cannot go on
    // in its track (as for a refused type change, the stream is to stop);
    // E_NOTIMPL for a subtype that is not one of AcceptedStreamTypes.
    HRESULT TakeSample(const IntakeConnection& connection, const IntakeSample& sample);

    // Forgets the captured configurations, pending bytes, stop times and
    // which streams received samples, so that the next file captures
    // everything anew. The published formats stay.
    void Reset();

    // True when the stream of `kind` received samples since the last reset
    // but brought nothing that makes its track (no parameter sets, no usable
    // configuration) while the intake was queueing: a track lost, which is
    // to be reported. True once; false again until the next reset.
    bool TakeTrackLoss(EntryKind kind);

    // After the writer has failed, samples are dropped rather than queued, so
    // memory stays flat until the owner stops and resumes.
    void StopQueueing();
    void ResumeQueueing();
    bool IsQueueing() const;

    VideoTrackFormat PublishedVideoFormat() const { return videoFormat.load(); }
    AudioTrackFormat PublishedAudioFormat() const { return audio.PublishedFormat(); }

    const AccessUnitBuilder& Video() const { return video; }
    const AacStreamPath& Audio() const { return audio; }

private:
    HRESULT TakeVideo(const StreamType& type, const FormatBlock& block, const IntakeSample& sample);
    HRESULT TakeAudio(const StreamType& type, const FormatBlock& block, const IntakeSample& sample);

    CRITICAL_SECTION* filterLock;
    EntryProducer producer;
    AccessUnitBuilder video;
    AacStreamPath audio;
    std::atomic<VideoTrackFormat> videoFormat;
    bool queueing = true;
    // Per stream, by EntryKind: samples taken, and a loss already told.
    bool received[2] = {};
    bool lossTaken[2] = {};
};

} // namespace orvelle
