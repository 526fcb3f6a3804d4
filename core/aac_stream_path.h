// The audio converter: AAC frames in, raw or in ADTS, queued MP4 samples out.
#pragma once

#include "core/aac/adts_header.h"
#include "core/audio_stream_format.h"
#include "core/entry_producer.h"

#include <atomic>
#include <optional>

namespace orvelle {

// The writer's copy of the audio track's clock, from the configuration
// captured last: the time scale (the core coder's rate) and each frame's
// duration in it.
struct alignas(8) AudioTrackFormat {
    std::uint32_t timeScale = 0;
    std::uint16_t frameDuration = 0;
    bool present = false;
};

enum class AudioTake {
    Taken,
    // No buffer: nothing done.
    NoBuffer,
    // A header names another configuration than the stream began with:
    // frames of it cannot go on in the track. The frames before it in the
    // sample are queued, the rest is not.
    ConfigurationChanged,
};

// Once per file the AudioSpecificConfig that the connection's format gives
// (its own, or AAC LC built from its rate and channels; for ADTS without
// one, that of the first header) becomes the audio configuration entry, and
// its clock is published for the writer before it is queued. Every frame
// after it is queued with its start time and the clock's frame duration:
// raw frames as they come, but for an ADTS header in front of one that is
// exactly the sample's length, which is stripped; ADTS frames without their
// headers, as many as the sample holds. Frames before the capture are
// dropped, and so are the bytes of an ADTS sample from where no whole frame
// of one raw data block stands.
//
// Thread rules: used by the sample intake under the filter lock only; the
// published clock is read by the writer on its own thread.
class AacStreamPath {
public:
    explicit AacStreamPath(EntryProducer& producer) : producer(producer) {}
    AacStreamPath(const AacStreamPath&) = delete;
    AacStreamPath& operator=(const AacStreamPath&) = delete;

    // Takes one sample that starts at `start`. An empty sample queues
    // nothing but may still capture the configuration.
    AudioTake TakeAudio(const BYTE* bytes, LONG length, REFERENCE_TIME start, const AudioStreamFormat& format);

    // Back to the state of a new file; the published clock stays.
    void Reset();
    bool ConfigurationCaptured() const { return audioConfigCaptured; }
    AudioTrackFormat PublishedFormat() const { return published.load(); }

private:
    AudioTake TakeRaw(std::span<const BYTE> frame, REFERENCE_TIME start, const AudioStreamFormat& format);
    AudioTake TakeAdts(std::span<const BYTE> sample, REFERENCE_TIME start, const AudioStreamFormat& format);
    // False when `header` names another configuration than the first one.
    bool NoteHeader(const AdtsHeader& header);
    void Capture(const AudioStreamFormat& format);
    void QueueFrame(std::span<const BYTE> frame, REFERENCE_TIME start);

    EntryProducer& producer;
    bool audioConfigCaptured = false;
    AacTrackClock clock;
    std::optional<AdtsHeader> firstHeader;
    std::atomic<AudioTrackFormat> published;
};

} // namespace orvelle
