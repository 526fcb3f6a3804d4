#include "core/mp4_writer.h"

#include "core/h264/reorder_limit.h"
#include "core/sample_duration.h"
#include "core/video_tracks.h"
#include "mp4/checked_close.h"
#include "platform/dshow_interfaces.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace orvelle {

namespace {

constexpr std::uint32_t MovieTimeScale = 90000;
constexpr std::uint8_t AudioProfileLevel = 2;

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
    if (DrainQueue() && WriteEverythingHeld() && !FinishFile()) {
        Report(FileWriteError);
    }
    CloseFile();
    return true;
}

void Mp4Writer::ResetForRun(const char* name, ConnectedTracks tracks)
{
    ScopedLock lock(filterLock);
    connected = tracks;
    CloseFile();
    presentedLength.store(0);
    fileName[0] = '\0';
    if (name != nullptr) {
        const std::size_t length = std::strlen(name);
        if (length <= OutputPathMaxNameBytes) {
            std::memcpy(fileName.data(), name, length + 1);
        }
    }
    intake.ResumeQueueing();
}

void Mp4Writer::SetTrackEnded(EntryKind kind, bool ended)
{
    (kind == EntryKind::Audio ? audioEnded : videoEnded).store(ended);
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
    // Read before the count: a stream ends only after its last sample was
    // queued, so every sample of an ended stream is among those counted.
    const EndedTracks ended{videoEnded.load(), audioEnded.load()};
    // Only what is queued now: producers that outpace the writer cannot keep
    // one drain going for ever.
    std::size_t remaining = 0;
    {
        ScopedLock lock(queueLock);
        remaining = queue.Count();
    }
    for (; remaining > 0; --remaining) {
        // Let go outside the lock: its block is freed there.
        MuxEntry entry;
        {
            ScopedLock lock(queueLock);
            entry = queue.PopFront();
        }
        if (entry.data == nullptr) {
            // A sample lost for want of memory ends the file, which still
            // keeps every sample that came before it, held ones included.
            if (WriteEverythingHeld()) {
                Fail(FileWriteError);
            }
            return false;
        }
        if (!Accept(std::move(entry)) || !WriteDue(false)) {
            Fail(FileWriteError);
            return false;
        }
    }
    ApplyEnded(ended);
    if ((ended.video && !AddHeldAudioTrack()) || !WriteDue(false)) {
        Fail(FileWriteError);
        return false;
    }
    return true;
}

bool Mp4Writer::WriteEverythingHeld()
{
    videoTimeline.Flush();
    MoveReadyVideo();
    if (!AddHeldAudioTrack() || !WriteDue(true)) {
        Fail(FileWriteError);
        return false;
    }
    return true;
}

bool Mp4Writer::Accept(MuxEntry entry)
{
    switch (entry.kind) {
    case EntryKind::Video:
        if (!videoConfigured) {
            videoConfigured = true;
            return AddVideoTrack(entry) && AddHeldAudioTrack();
        }
        videoTimeline.Add(std::move(entry));
        MoveReadyVideo();
        return true;
    case EntryKind::Audio:
        if (!audioConfigured) {
            audioConfigured = true;
            return AcceptAudioConfiguration(std::move(entry));
        }
        StampAudioTime(entry);
        interleaver.Add(std::move(entry));
        return true;
    default:
        return true;
    }
}

bool Mp4Writer::AcceptAudioConfiguration(MuxEntry configuration)
{
    audioFormat = intake.PublishedAudioFormat();
    if (!audioFormat.present) {
        return false;
    }
    heldAudioConfiguration = std::move(configuration);
    const bool mayFollowVideo = videoTrack != MP4_INVALID_TRACK_ID || !interleaver.IsAwaited(EntryKind::Video);
    return !mayFollowVideo || AddHeldAudioTrack();
}

// Frame n plays n frame lengths after the first frame's start: the frames
// follow one another, whatever times their samples carry.
void Mp4Writer::StampAudioTime(MuxEntry& frame)
{
    if (audioFramesTimed == 0) {
        audioStart = To90kHzTicks(frame.start);
    }
    const std::uint64_t rate = audioFormat.timeScale;
    const std::uint64_t elapsed = rate == 0 ? 0 : audioFramesTimed * audioFormat.frameDuration * MovieTimeScale / rate;
    frame.decodeTime = audioStart + static_cast<std::int64_t>(elapsed);
    ++audioFramesTimed;
}

void Mp4Writer::ApplyEnded(EndedTracks ended)
{
    interleaver.SetEnded(EntryKind::Video, ended.video);
    interleaver.SetEnded(EntryKind::Audio, ended.audio);
    if (ended.video) {
        videoTimeline.Flush();
        MoveReadyVideo();
    }
}

void Mp4Writer::MoveReadyVideo()
{
    while (videoTimeline.HasReady()) {
        interleaver.Add(videoTimeline.TakeReady());
    }
}

bool Mp4Writer::WriteDue(bool everything)
{
    while (const std::optional<EntryKind> kind = interleaver.NextDue(everything)) {
        // Audio that cannot wait any longer for the video track goes first.
        if (*kind == EntryKind::Audio && !AddHeldAudioTrack()) {
            return false;
        }
        const MuxEntry sample = interleaver.Take(*kind);
        if (!WriteSample(*kind == EntryKind::Video ? videoTrack : audioTrack, sample)) {
            return false;
        }
    }
    return true;
}

ConnectedTracks Mp4Writer::ExpectedTracks() const
{
    return {.video = connected.video && !(videoEnded.load() && !videoConfigured),
            .audio = connected.audio && !(audioEnded.load() && !audioConfigured)};
}

bool Mp4Writer::KeepEdits(EditLength length)
{
    if (length == EditLength::AsFirstGiven && !placement.Settled(ExpectedTracks())) {
        return true;
    }
    return videoEdits.Keep(fileHandle, videoTrack, placement.Edits(EntryKind::Video, VideoTimeScale), length) &&
           audioEdits.Keep(fileHandle, audioTrack, placement.Edits(EntryKind::Audio, audioFormat.timeScale), length);
}

bool Mp4Writer::FinishFile()
{
    ScopedLock lock(filterLock);
    if (!IsFileOpen()) {
        return true;
    }
    const bool placed = KeepEdits(EditLength::Final);
    const bool kept = CloseMp4File(fileHandle);
    fileHandle = MP4_INVALID_FILE_HANDLE;
    return placed && kept;
}

void Mp4Writer::CloseFile()
{
    ScopedLock lock(filterLock);
    FinishFile();
    videoTrack = MP4_INVALID_TRACK_ID;
    audioTrack = MP4_INVALID_TRACK_ID;
    videoEnded.store(false);
    audioEnded.store(false);
    videoTimeline.Reset(MaxReorderLimit);
    interleaver.Reset(connected);
    placement.Reset();
    videoEdits.Reset();
    audioEdits.Reset();
    videoConfigured = false;
    videoCodec = VideoCodec::H264;
    videoSetsInBand = false;
    audioConfigured = false;
    heldAudioConfiguration = MuxEntry{};
    audioFormat = AudioTrackFormat{};
    audioStart = 0;
    audioFramesTimed = 0;
    EntryQueue discarded = [this] {
        ScopedLock queueGuard(queueLock);
        return queue.TakeAll();
    }();
    discarded.DiscardAll();
    intake.Reset();
}

bool Mp4Writer::AddVideoTrack(const MuxEntry& configuration)
{
    const VideoTrackFormat format = intake.PublishedVideoFormat();
    videoCodec = configuration.codec;
    const VideoTrackMade made = videoCodec == VideoCodec::H265 ? CreateH265Track(fileHandle, format, configuration)
                                                               : CreateH264Track(fileHandle, format, configuration);
    videoTrack = made.track;
    if (videoTrack == MP4_INVALID_TRACK_ID) {
        return false;
    }
    videoTimeline.Reset(made.reorderLimit);
    // The first presented picture is among the first reorder limit and one.
    placement.SettleAfter(EntryKind::Video, made.reorderLimit + 1);
    return true;
}

bool Mp4Writer::AddHeldAudioTrack()
{
    if (heldAudioConfiguration.data == nullptr) {
        return true;
    }
    const MuxEntry configuration = std::move(heldAudioConfiguration);
    // Timed by the configuration: a stream whose decoder doubles its rate
    // (SBR) still plays each frame for its core samples' time.
    audioTrack = MP4AddAudioTrack(fileHandle, audioFormat.timeScale, audioFormat.frameDuration, MP4_MPEG4_AUDIO_TYPE);
    if (audioTrack == MP4_INVALID_TRACK_ID) {
        return false;
    }
    MP4SetAudioProfileLevel(fileHandle, AudioProfileLevel);
    return MP4SetTrackESConfiguration(fileHandle, audioTrack, configuration.data.get(), configuration.size);
}

bool Mp4Writer::WriteSample(MP4TrackId track, const MuxEntry& sample)
{
    // An HEVC entry says so before the first sample that needs it.
    if (sample.carriesParameterSets && videoCodec == VideoCodec::H265 && !videoSetsInBand) {
        videoSetsInBand = NoteH265ParameterSetsInBand(fileHandle, track);
        if (!videoSetsInBand) {
            return false;
        }
    }
    if (!MP4WriteSample(fileHandle, track, sample.data.get(), sample.size, MP4Duration{sample.duration},
                        static_cast<MP4Duration>(sample.compositionOffset), sample.sync)) {
        return false;
    }
    const std::int64_t presentation = sample.decodeTime + sample.compositionOffset;
    const std::int64_t length = sample.kind == EntryKind::Audio
                                    ? static_cast<std::int64_t>(std::uint64_t{sample.duration} * MovieTimeScale /
                                                                std::max<std::uint32_t>(audioFormat.timeScale, 1))
                                    : std::int64_t{sample.presentedDuration};
    placement.Written(sample.kind, sample.decodeTime, presentation, presentation + length, sample.duration);
    presentedLength.store(From90kHzTicks(placement.PresentedLength()));
    return KeepEdits(EditLength::AsFirstGiven);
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
