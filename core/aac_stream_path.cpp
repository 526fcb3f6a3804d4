/*
 * Queues one configuration entry from the first format that is present, then the non-empty frames,
 * with the capture flag as the gate between the two.
 */
#include "core/aac_stream_path.h"

#include <cstddef>

namespace orvelle {

namespace {

// AudioSpecificConfig: AAC LC, 44100 Hz, two channels, 1024-sample frames.
constexpr BYTE DefaultAudioSpecificConfig[] = {0x12, 0x10};

} // namespace

bool AacStreamPath::TakeAudio(const BYTE* bytes, LONG length, REFERENCE_TIME start, const AudioFormat& format)
{
    if (bytes == nullptr) {
        return false;
    }
    if (!audioConfigCaptured && format.present) {
        const std::span<const BYTE> config =
            format.extraBytes.empty() ? std::span<const BYTE>(DefaultAudioSpecificConfig) : format.extraBytes;
        // The flag takes the result of Push, so a refused configuration is tried again with the
        // next frame. Once it is set, the test below queues this same frame too.
        audioConfigCaptured = producer.Push({.kind = EntryKind::Audio, .sync = true}, config);
    }
    if (audioConfigCaptured && length > 0) {
        producer.Push({.kind = EntryKind::Audio, .start = start, .duration = AacFrameDuration, .sync = true},
                      {bytes, static_cast<std::size_t>(length)});
    }
    return true;
}

} // namespace orvelle
