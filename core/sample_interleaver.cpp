/*
 * Keeps each track's samples in a queue of its own and merges them by comparing the two front
 * decode times. Samples enter through Add, NextDue names the track whose front sample may go, and
 * Take removes it. NextDue changes nothing, so it can be asked again.
 */
#include "core/sample_interleaver.h"

namespace orvelle {

void SampleInterleaver::Reset(ConnectedTracks tracks)
{
    for (Track* track : {&video, &audio}) {
        track->samples.DiscardAll();
        track->connected = track == &video ? tracks.video : tracks.audio;
        track->ended = false;
        track->anySeen = false;
        track->latest = 0;
    }
}

void SampleInterleaver::Add(MuxEntry sample)
{
    Track& track = Of(sample.kind);
    // Read before the move below gives the sample away.
    track.latest = sample.decodeTime;
    track.anySeen = true;
    track.samples.Push(std::move(sample));
}

void SampleInterleaver::SetEnded(EntryKind kind, bool ended)
{
    Of(kind).ended = ended;
}

bool SampleInterleaver::IsAwaited(EntryKind kind) const
{
    const Track& track = Of(kind);
    return track.connected && !track.ended;
}

std::optional<EntryKind> SampleInterleaver::NextDue(bool everything) const
{
    const bool videoHeld = !video.samples.IsEmpty();
    const bool audioHeld = !audio.samples.IsEmpty();
    if (!videoHeld && !audioHeld) {
        return std::nullopt;
    }
    const bool videoFirst =
        videoHeld && (!audioHeld || video.samples.PeekFront().decodeTime <= audio.samples.PeekFront().decodeTime);
    const EntryKind kind = videoFirst ? EntryKind::Video : EntryKind::Audio;
    const Track& candidate = videoFirst ? video : audio;
    const Track& other = videoFirst ? audio : video;
    // Compared with the latest time the other track has brought since Reset, so samples already
    // taken still count. Video at 3000 goes once audio has reached 3000; audio at 3000 needs video
    // at 3001.
    const std::int64_t time = candidate.samples.PeekFront().decodeTime;
    // Video goes first at equal times, so audio waits for video past it.
    const bool otherIsPast = other.anySeen && (videoFirst ? other.latest >= time : other.latest > time);
    // A front at 30000 with the latest at 400000 spans 370000 ticks, over the 360000 allowed, so
    // it goes.
    const bool otherStalled = candidate.latest - time > StallTicks;
    if (everything || !IsAwaited(videoFirst ? EntryKind::Audio : EntryKind::Video) || otherIsPast || otherStalled) {
        return kind;
    }
    return std::nullopt;
}

MuxEntry SampleInterleaver::Take(EntryKind kind)
{
    return Of(kind).samples.PopFront();
}

} // namespace orvelle
