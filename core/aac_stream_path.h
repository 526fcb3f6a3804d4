// The audio converter: raw AAC frames in, queued MP4 samples out.
#pragma once

#include "core/entry_producer.h"
#include "core/format_blocks.h"

namespace orvelle {

// Samples in one AAC frame: the duration of every audio entry, in the audio
// track's time scale (its sample rate).
inline constexpr std::uint32_t AacFrameDuration = 1024;

// Once per file the AudioSpecificConfig, the cbSize extra bytes of the
// connection's WAVEFORMATEX (or AAC LC, 44100 Hz, stereo when there are
// none), becomes the audio configuration entry; every frame after it is
// queued unchanged with its sample's start time and a duration of
// AacFrameDuration. Without a usable format block nothing is captured, and
// frames before the capture are dropped.
//
// Thread rules: used by the sample intake under the filter lock only.
class AacStreamPath {
public:
    explicit AacStreamPath(EntryProducer& producer) : producer(producer) {}
    AacStreamPath(const AacStreamPath&) = delete;
    AacStreamPath& operator=(const AacStreamPath&) = delete;

    // Takes one frame that starts at `start`; false (and nothing done) when
    // `bytes` is null. An empty frame queues nothing but may still capture
    // the configuration.
    bool TakeAudio(const BYTE* bytes, LONG length, REFERENCE_TIME start, const AudioFormat& format);

    void Reset() { audioConfigCaptured = false; }
    bool ConfigurationCaptured() const { return audioConfigCaptured; }

private:
    EntryProducer& producer;
    bool audioConfigCaptured = false;
};

} // namespace orvelle
