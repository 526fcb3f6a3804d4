/*
 * Turns incoming AAC samples into queue entries, one per frame, behind a single configuration
 * entry. Raw and ADTS samples take separate routes but share the same steps: a header is noted and
 * compared with the first one, the configuration is captured if it still has to be, and the frame
 * is queued. That order matters, because the capture may need the noted header and frames are
 * queued only once it has succeeded. Reset starts this over for a new file.
 */
#include "core/aac_stream_path.h"

#include <cstddef>
#include <limits>

namespace orvelle {

namespace {

// The writer's thread loads this value while the intake stores it, so neither may wait on a hidden
// lock.
static_assert(std::atomic<AudioTrackFormat>::is_always_lock_free);

constexpr REFERENCE_TIME UnitsPerSecond = 10000000;

// A header that frames one whole raw frame of the `available` bytes.
std::optional<AdtsHeader> WholeFrameHeader(std::span<const BYTE> available)
{
    // A frame cut off by the end of the sample is refused, so callers can take subspans of
    // frameLength without a further check.
    const std::optional<AdtsHeader> header = ParseAdtsHeader(available);
    if (!header || ProblemOf(*header) != AdtsHeaderProblem::None || header->frameLength > available.size()) {
        return std::nullopt;
    }
    return header;
}

} // namespace

AudioTake AacStreamPath::TakeAudio(const BYTE* bytes, LONG length, REFERENCE_TIME start,
                                   const AudioStreamFormat& format)
{
    if (bytes == nullptr) {
        return AudioTake::NoBuffer;
    }
    const std::span<const BYTE> sample(bytes, length > 0 ? static_cast<std::size_t>(length) : 0);
    return format.framing == AacFraming::Adts ? TakeAdts(sample, start, format) : TakeRaw(sample, start, format);
}

void AacStreamPath::Reset()
{
    audioConfigCaptured = false;
    clock = {};
    firstHeader.reset();
}

AudioTake AacStreamPath::TakeRaw(std::span<const BYTE> frame, REFERENCE_TIME start, const AudioStreamFormat& format)
{
    // No raw frame begins with the sync word, so a header that frames exactly
    // this sample is one the encoder left on.
    if (const std::optional<AdtsHeader> header = WholeFrameHeader(frame);
        header && header->frameLength == frame.size()) {
        if (!NoteHeader(*header)) {
            return AudioTake::ConfigurationChanged;
        }
        frame = frame.subspan(header->HeaderLength());
    }
    Capture(format);
    if (!frame.empty()) {
        QueueFrame(frame, start);
    }
    return AudioTake::Taken;
}

AudioTake AacStreamPath::TakeAdts(std::span<const BYTE> sample, REFERENCE_TIME start, const AudioStreamFormat& format)
{
    REFERENCE_TIME frameStart = start;
    // Stops at the first bytes that do not frame a whole frame, an empty rest included. Each pass
    // removes at least a header and one byte, so the loop ends.
    while (const std::optional<AdtsHeader> header = WholeFrameHeader(sample)) {
        if (!NoteHeader(*header)) {
            return AudioTake::ConfigurationChanged;
        }
        Capture(format);
        QueueFrame(sample.subspan(header->HeaderLength(), header->frameLength - header->HeaderLength()), frameStart);
        sample = sample.subspan(header->frameLength);
        // Before a capture the clock's rate may be 0 and the division must not run. At 48000 Hz a
        // frame of 1024 samples advances the time by 213333 units of 100 ns, rounded down.
        if (audioConfigCaptured) {
            // Held at the end of the range, as any start time near it is.
            const REFERENCE_TIME step = clock.frameLength * UnitsPerSecond / clock.sampleRate;
            // Compared by subtraction, since adding first could overflow.
            frameStart = frameStart <= std::numeric_limits<REFERENCE_TIME>::max() - step
                             ? frameStart + step
                             : std::numeric_limits<REFERENCE_TIME>::max();
        }
    }
    return AudioTake::Taken;
}

bool AacStreamPath::NoteHeader(const AdtsHeader& header)
{
    if (!firstHeader) {
        // Stays the reference until Reset; later headers are compared with it and never replace
        // it.
        firstHeader = header;
        return true;
    }
    return firstHeader->SameConfiguration(header);
}

void AacStreamPath::Capture(const AudioStreamFormat& format)
{
    if (audioConfigCaptured) {
        return;
    }
    std::array<std::uint8_t, 2> fromHeader{};
    std::span<const BYTE> configuration = format.Configuration();
    // The format's own configuration wins; the header only fills in for a missing one. fromHeader
    // is declared outside this block because the span goes on pointing into it.
    if (configuration.empty() && firstHeader) {
        fromHeader = firstHeader->AudioSpecificConfig();
        configuration = fromHeader;
    }
    const std::optional<AacTrackClock> read = ReadAacTrackClock(configuration);
    // Nothing is marked as captured, so the next frame or sample tries again.
    if (!read) {
        return;
    }
    clock = *read;
    // Before the entry: the writer reads the clock when it meets it.
    published.store({.timeScale = clock.sampleRate,
                     .frameDuration = static_cast<std::uint16_t>(clock.frameLength),
                     .present = true});
    // A failed push leaves the flag false: frames are dropped and the capture is repeated until
    // the entry is queued.
    audioConfigCaptured = producer.Push({.kind = EntryKind::Audio, .sync = true}, configuration);
}

void AacStreamPath::QueueFrame(std::span<const BYTE> frame, REFERENCE_TIME start)
{
    if (audioConfigCaptured) {
        producer.Push({.kind = EntryKind::Audio, .start = start, .duration = clock.frameLength, .sync = true}, frame);
    }
}

} // namespace orvelle
