/*
 * Routes each sample by its connection's subtype to the video or audio converter, both of which
 * feed one shared producer. The filter lock is held for the whole conversion, so samples, resets
 * and the queueing switch never interleave. Along the way it notes which streams delivered bytes,
 * and TakeTrackLoss later compares that with what the converters captured.
 */
#include "core/sample_intake.h"

#include <algorithm>
#include <cstdlib>

namespace orvelle {

namespace {

// The writer loads this without the filter lock, so the atomic must not hide a lock of its own.
// The struct's alignment pads its five bytes to eight.
static_assert(std::atomic<VideoTrackFormat>::is_always_lock_free);

std::uint16_t TrackDimension(LONG value)
{
    // A negative height means a top-down image; the track size is the same.
    return static_cast<std::uint16_t>(std::llabs(static_cast<long long>(value)));
}

VideoTrackFormat ToTrackFormat(const VideoFormat& format)
{
    VideoTrackFormat track;
    if (format.present) {
        track.present = true;
        track.width = TrackDimension(format.width);
        track.height = TrackDimension(format.height);
    }
    return track;
}

} // namespace

// The producer is declared ahead of both converters, so it is already built when they are handed
// it.
SampleIntake::SampleIntake(CRITICAL_SECTION* filterLock, EntryQueue& queue, CRITICAL_SECTION* queueLock,
                           EntryBlockRing* blocks)
    : filterLock(filterLock), producer(queue, queueLock, blocks), video(producer), audio(producer)
{}

HRESULT SampleIntake::TakeSample(const IntakeConnection& connection, const IntakeSample& sample)
{
    const StreamType* type = FindStreamType(connection.subtype);
    if (type == nullptr) {
        return E_NOTIMPL;
    }
    ScopedLock lock(filterLock);
    return KindOf(type->codec) == EntryKind::Video ? TakeVideo(*type, connection.format, sample)
                                                   : TakeAudio(*type, connection.format, sample);
}

HRESULT SampleIntake::TakeVideo(const StreamType& type, const FormatBlock& block, const IntakeSample& sample)
{
    const VideoFormat format = ReadVideoFormat(block);
    // Format, codec and times are passed on before the queueing check, so they stay current even
    // while samples are dropped.
    videoFormat.store(ToTrackFormat(format));
    video.SetCodec(VideoCodecOf(type.codec));
    video.SetSampleTimes(sample.timeResult, sample.start, sample.stop);
    if (!queueing) {
        return S_FALSE;
    }
    if (sample.bytes == nullptr) {
        return sample.timeResult;
    }
    // Set before the format is judged, so a stream whose format is unusable still counts as
    // received and can be reported as lost.
    received[static_cast<int>(EntryKind::Video)] = true;
    const VideoStreamReading stream = ReadVideoStreamFormat(type.packing, format);
    if (stream.problem == VideoFormatProblem::None) {
        video.TakeVideo(sample.bytes, sample.length, stream.format);
    }
    return S_OK;
}

HRESULT SampleIntake::TakeAudio(const StreamType& type, const FormatBlock& block, const IntakeSample& sample)
{
    if (!queueing) {
        return S_FALSE;
    }
    if (sample.bytes == nullptr) {
        return sample.timeResult;
    }
    received[static_cast<int>(EntryKind::Audio)] = true;
    const AudioStreamReading stream = ReadAudioStreamFormat(type.packing, block);
    if (stream.problem != AudioFormatProblem::None) {
        return S_OK;
    }
    // Only a changed configuration fails the call; a sample that found no buffer still returns
    // S_OK, and the stream goes on.
    switch (audio.TakeAudio(sample.bytes, sample.length, sample.start, stream.format)) {
    case AudioTake::ConfigurationChanged:
        return VFW_E_INVALIDMEDIATYPE;
    case AudioTake::Taken:
    case AudioTake::NoBuffer:
        break;
    }
    return S_OK;
}

// Leaves the queueing switch alone: after StopQueueing, only ResumeQueueing lets samples in again.
void SampleIntake::Reset()
{
    ScopedLock lock(filterLock);
    video.Reset();
    audio.Reset();
    std::ranges::fill(received, false);
    std::ranges::fill(lossTaken, false);
}

bool SampleIntake::TakeTrackLoss(EntryKind kind)
{
    ScopedLock lock(filterLock);
    const bool captured = kind == EntryKind::Audio ? audio.ConfigurationCaptured() : video.ConfigurationCaptured();
    const auto index = static_cast<int>(kind);
    // A false answer records nothing, so a later call can still report the loss.
    if (!queueing || !received[index] || captured || lossTaken[index]) {
        return false;
    }
    lossTaken[index] = true;
    return true;
}

void SampleIntake::StopQueueing()
{
    ScopedLock lock(filterLock);
    queueing = false;
}

void SampleIntake::ResumeQueueing()
{
    ScopedLock lock(filterLock);
    queueing = true;
}

bool SampleIntake::IsQueueing() const
{
    ScopedLock lock(filterLock);
    return queueing;
}

} // namespace orvelle
