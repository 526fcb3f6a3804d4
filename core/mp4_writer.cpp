#include "core/mp4_writer.h"

#include "core/sample_duration.h"
#include "mp4/checked_close.h"
#include "platform/dshow_interfaces.h"

#include <cstring>
#include <limits>

namespace orvelle {

namespace {

constexpr std::uint32_t MovieTimeScale = 90000;
constexpr std::uint8_t NalLengthSizeMinusOne = 3;
constexpr std::uint8_t VideoProfileLevel = 0x7F;
constexpr std::uint8_t AudioProfileLevel = 2;
// The SPS header byte is followed by profile, compatibility and level.
constexpr std::uint32_t SpsProfileBytesEnd = 4;
constexpr std::uint32_t ParameterSetLengthLimit = std::numeric_limits<std::uint16_t>::max();

} // namespace

Mp4Writer::Mp4Writer(CRITICAL_SECTION* filterLock, EntryQueue& queue, CRITICAL_SECTION* queueLock, SampleIntake& intake,
                     WriterEvents& events)
    : filterLock(filterLock), queue(queue), queueLock(queueLock), intake(intake), events(events)
{}

Mp4Writer::~Mp4Writer()
{
    if (IsFileOpen()) {
        CloseFile();
    }
}

bool Mp4Writer::WriterTick(TickCode code)
{
    if (code.IsFirst()) {
        return OpenFile();
    }
    if (code.IsScheduled()) {
        return DrainQueue();
    }
    // Nothing received before the stop is lost: write it, then finalise. A
    // disk that cannot take the end of the file loses samples as surely as a
    // failed write; a drain that failed has said so already.
    if (DrainQueue() && !FinishFile()) {
        Report(FileWriteError);
    }
    CloseFile();
    return true;
}

void Mp4Writer::ResetForRun(const char* name)
{
    ScopedLock lock(filterLock);
    CloseFile();
    fileName[0] = '\0';
    if (name != nullptr) {
        const std::size_t length = std::strlen(name);
        if (length <= OutputPathMaxNameBytes) {
            std::memcpy(fileName.data(), name, length + 1);
        }
    }
    intake.ResumeQueueing();
}

bool Mp4Writer::OpenFile()
{
    if (IsFileOpen()) {
        CloseFile();
    }
    // An installed libmp4v2 would print its own messages beside the host's;
    // the writer reports through its events alone.
    MP4LogSetLevel(MP4_LOG_NONE);
    fileHandle = MP4Create(fileName.data(), MP4_CREATE_64BIT_DATA);
    if (!IsFileOpen()) {
        Fail(FileCreateError);
        return false;
    }
    MP4SetTimeScale(fileHandle, MovieTimeScale);
    return true;
}

bool Mp4Writer::DrainQueue()
{
    if (!IsFileOpen()) {
        return false;
    }
    // Only what is queued now: producers that outpace the writer cannot keep
    // one drain going for ever. The front record stays in place while it is
    // written without the lock: only this drain pops, and no close runs
    // during a drain.
    std::size_t remaining = 0;
    const MuxEntry* front = nullptr;
    {
        ScopedLock lock(queueLock);
        remaining = queue.Count();
        if (remaining == 0) {
            return true;
        }
        front = &queue.PeekFront();
    }
    for (;;) {
        if (!WriteEntry(*front)) {
            // The entry stays queued; the close frees it with the rest.
            Fail(FileWriteError);
            return false;
        }
        // Let go after the lock has been released: its block is freed outside it.
        MuxEntry written;
        {
            ScopedLock lock(queueLock);
            written = queue.PopFront();
            if (--remaining > 0) {
                front = &queue.PeekFront();
            }
        }
        if (remaining == 0) {
            return true;
        }
    }
}

bool Mp4Writer::FinishFile()
{
    ScopedLock lock(filterLock);
    const bool kept = !IsFileOpen() || CloseMp4File(fileHandle);
    fileHandle = MP4_INVALID_FILE_HANDLE;
    return kept;
}

void Mp4Writer::CloseFile()
{
    ScopedLock lock(filterLock);
    FinishFile();
    videoTrack = MP4_INVALID_TRACK_ID;
    audioTrack = MP4_INVALID_TRACK_ID;
    EntryQueue discarded = [this] {
        ScopedLock queueGuard(queueLock);
        return queue.TakeAll();
    }();
    discarded.DiscardAll();
    intake.Reset();
}

bool Mp4Writer::WriteEntry(const MuxEntry& entry)
{
    if (entry.data == nullptr) {
        return false;
    }
    switch (entry.kind) {
    case EntryKind::Video:
        return videoTrack != MP4_INVALID_TRACK_ID ? WriteSample(videoTrack, entry) : AddVideoTrack(entry);
    case EntryKind::Audio:
        return audioTrack != MP4_INVALID_TRACK_ID ? WriteSample(audioTrack, entry) : AddAudioTrack(entry);
    default:
        return true;
    }
}

bool Mp4Writer::AddVideoTrack(const MuxEntry& configuration)
{
    const std::uint32_t spsLength = configuration.spsLength;
    // The profile bytes are read from the SPS only, and the parameter sets
    // must fit the library's 16-bit lengths.
    if (spsLength < SpsProfileBytesEnd || spsLength >= configuration.size || spsLength > ParameterSetLengthLimit ||
        configuration.size - spsLength > ParameterSetLengthLimit) {
        return false;
    }
    const BYTE* sps = configuration.data.get();
    const VideoTrackFormat format = intake.PublishedVideoFormat();
    videoTrack = MP4AddH264VideoTrack(fileHandle, VideoTimeScale, MP4_INVALID_DURATION, format.width, format.height,
                                      sps[1], sps[2], sps[3], NalLengthSizeMinusOne);
    if (videoTrack == MP4_INVALID_TRACK_ID) {
        return false;
    }
    MP4SetVideoProfileLevel(fileHandle, VideoProfileLevel);
    MP4AddH264SequenceParameterSet(fileHandle, videoTrack, sps, static_cast<std::uint16_t>(spsLength));
    MP4AddH264PictureParameterSet(fileHandle, videoTrack, sps + spsLength,
                                  static_cast<std::uint16_t>(configuration.size - spsLength));
    return true;
}

bool Mp4Writer::AddAudioTrack(const MuxEntry& configuration)
{
    const AudioTrackFormat format = intake.PublishedAudioFormat();
    if (!format.present) {
        return false;
    }
    audioTrack = MP4AddAudioTrack(fileHandle, format.samplesPerSecond, AacFrameDuration, MP4_MPEG4_AUDIO_TYPE);
    if (audioTrack == MP4_INVALID_TRACK_ID) {
        return false;
    }
    MP4SetAudioProfileLevel(fileHandle, AudioProfileLevel);
    return MP4SetTrackESConfiguration(fileHandle, audioTrack, configuration.data.get(), configuration.size);
}

bool Mp4Writer::WriteSample(MP4TrackId track, const MuxEntry& sample)
{
    return MP4WriteSample(fileHandle, track, sample.data.get(), sample.size, MP4Duration{sample.duration}, 0,
                          sample.sync);
}

void Mp4Writer::Fail(HRESULT reason)
{
    {
        ScopedLock lock(filterLock);
        intake.StopQueueing();
        CloseFile();
    }
    Report(reason);
}

void Mp4Writer::Report(HRESULT reason)
{
    events.PostWriterEvent(EC_ERRORABORT, static_cast<LONG_PTR>(reason), 0);
}

} // namespace orvelle
