#include "core/sample_intake.h"

#include "core/video_subtypes.h"

#include <cstdlib>

namespace orvelle {

namespace {

static_assert(std::atomic<VideoTrackFormat>::is_always_lock_free);
static_assert(std::atomic<AudioTrackFormat>::is_always_lock_free);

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

AudioTrackFormat ToTrackFormat(const AudioFormat& format)
{
    AudioTrackFormat track;
    if (format.present) {
        track.present = true;
        track.samplesPerSecond = format.samplesPerSecond;
    }
    return track;
}

} // namespace

SampleIntake::SampleIntake(CRITICAL_SECTION* filterLock, EntryQueue& queue, CRITICAL_SECTION* queueLock,
                           EntryBlockRing* blocks)
    : filterLock(filterLock), producer(queue, queueLock, blocks), video(producer), audio(producer)
{}

HRESULT SampleIntake::TakeSample(const IntakeConnection& connection, const IntakeSample& sample)
{
    ScopedLock lock(filterLock);
    if (const std::optional<VideoCodec> codec = VideoCodecOf(connection.subtype)) {
        videoFormat.store(ToTrackFormat(ReadVideoFormat(connection.format)));
        video.SetCodec(*codec);
        video.SetSampleTimes(sample.timeResult, sample.start, sample.stop);
        if (!queueing) {
            return S_FALSE;
        }
        return video.TakeVideo(sample.bytes, sample.length) ? S_OK : sample.timeResult;
    }
    if (connection.subtype == MEDIASUBTYPE_RAW_AAC1) {
        const AudioFormat format = ReadAudioFormat(connection.format);
        audioFormat.store(ToTrackFormat(format));
        if (!queueing) {
            return S_FALSE;
        }
        return audio.TakeAudio(sample.bytes, sample.length, sample.start, format) ? S_OK : sample.timeResult;
    }
    return E_NOTIMPL;
}

void SampleIntake::Reset()
{
    ScopedLock lock(filterLock);
    video.Reset();
    audio.Reset();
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
