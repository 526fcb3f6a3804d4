// The MP4 file writer: queued entries into a file through the MP4 library.
#pragma once

#include "core/decode_timeline.h"
#include "core/entry_queue.h"
#include "core/sample_intake.h"
#include "core/sample_interleaver.h"
#include "core/tick_callback.h"
#include "core/track_edit_list.h"
#include "core/track_placement.h"
#include "orvelle/abort_codes.h"
#include "orvelle/output_path_limit.h"
#include "platform/hresult.h"
#include "platform/sync.h"

#include <mp4v2/mp4v2.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace orvelle {

// Where the writer reports a failure as a graph event: the owner implements
// it over its event sink. Called on the worker thread, or on the owner's
// thread from CloseFile, with no lock of the writer's held.
class WriterEvents {
public:
    virtual void PostWriterEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~WriterEvents() = default;
};

// Creates the file on the worker's first call, drains the queue on every
// tick (the first entry of each kind, its configuration, creates that kind's
// track) and writes what is left and finalises the file on the final call.
// A failure closes the file (what was written is finalised), stops the intake
// from queueing and posts EC_ERRORABORT; the tick then ends the worker. A
// final call whose file cannot be finished whole (the disk is full) posts it
// too.
//
// The file's timeline: video gets its decode times from a DecodeTimeline,
// the samples of both tracks go into the file in decode-time order through a
// SampleInterleaver, and a TrackPlacement gives each track the edits that
// present it at its first sample's time, the file's time 0 being the
// earliest of them. The edits go to the library as soon as every connected
// track's first presentation is known, before the first second of samples
// is written, so that a recording cut short plays in sync; their lengths at
// the close. So that the order of the library calls depends on the
// samples alone, never on when they came, the video track is created first
// whatever the arrival order: with video connected, the audio configuration
// waits until the video track exists or the video stream has ended. What the
// writer holds back for this is bounded by the stream's reorder limit and by
// the interleaver's stall bound, and the final call writes all of it.
//
// Thread rules: WriterTick, OpenFile and DrainQueue run on the worker thread
// only; ResetForRun and CloseFile also on the owner's thread while no worker
// runs; SetTrackEnded (the pins' streaming threads) and PresentedLength on
// any thread, at any time. DrainQueue never takes the filter lock and holds
// the queue lock only to count and pop; no library call, allocation or free
// runs under it.
// CloseFile takes the filter lock, then the queue lock. The samples the
// writer holds back are its own, touched on the worker thread only.
class Mp4Writer {
public:
    Mp4Writer(CRITICAL_SECTION* filterLock, EntryQueue& queue, CRITICAL_SECTION* queueLock, SampleIntake& intake,
              WriterEvents& events);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // The PeriodicWorker's callback (TickCallback::Bind<&Mp4Writer::WriterTick>):
    // the first call opens the file, a scheduled call drains the queue, the
    // final call drains it and closes the file. False ends the worker.
    bool WriterTick(TickCode code);

    // For the owner when it leaves the stopped state, before the worker
    // starts: discards what was queued while stopped, resets the converters,
    // lets the intake queue again and takes the output path (UTF-8) for the
    // next open and the tracks whose pins are connected, none of them ended.
    // A null name, or one longer than OutputPathMaxNameBytes, leaves the path
    // empty, so the open fails.
    void ResetForRun(const char* fileName, ConnectedTracks tracks);

    // The stream of `kind` has ended (or, after a flush, goes on): every
    // sample of it that is to come has been queued, so the writer neither
    // holds its pictures back nor has the other track wait for it.
    void SetTrackEnded(EntryKind kind, bool ended);

    // True when the file was created, false when it could not be (reported).
    bool OpenFile();
    // Takes the entries that were queued when it began and writes those that
    // are due: true to go on, false after a failure (reported) or when no
    // file is open (not reported).
    bool DrainQueue();
    // Finalises an open file, discards the queue and resets the converters.
    void CloseFile();

    bool IsFileOpen() const { return fileHandle != MP4_INVALID_FILE_HANDLE; }

    // How much of the timeline the samples written so far present, from the
    // file's time 0, in 100 ns units: 0 before the first sample, the whole
    // recording's once it is finished, until the next ResetForRun. Any
    // thread.
    REFERENCE_TIME PresentedLength() const { return presentedLength.load(); }

private:
    struct EndedTracks {
        bool video = false;
        bool audio = false;
    };

    // Takes one entry off the queue: a configuration, or a sample for the
    // timeline or the interleaver.
    bool Accept(MuxEntry entry);
    bool AcceptAudioConfiguration(MuxEntry configuration);
    void StampAudioTime(MuxEntry& frame);
    void ApplyEnded(EndedTracks ended);
    void MoveReadyVideo();
    // Writes the samples that are due, or with `everything` all held.
    bool WriteDue(bool everything);
    bool WriteEverythingHeld();
    bool AddVideoTrack(const MuxEntry& configuration);
    // Creates the audio track from the configuration held back, if any.
    bool AddHeldAudioTrack();
    bool WriteSample(MP4TrackId track, const MuxEntry& sample);
    // Gives each track the edits the timeline calls for, once it is settled;
    // false when the library refuses one.
    bool KeepEdits(EditLength length);
    // The tracks whose first samples are to be waited for: those connected,
    // but for a stream that ended without one.
    ConnectedTracks ExpectedTracks() const;
    // Gives the edits their lengths, then finalises an open file; false when
    // the file does not hold all that was written to it or the edits were
    // refused.
    bool FinishFile();
    // Closes the file, stops the intake from queueing, then reports.
    void Fail(HRESULT reason);
    void Report(HRESULT reason);

    CRITICAL_SECTION* filterLock;
    EntryQueue& queue;
    CRITICAL_SECTION* queueLock;
    SampleIntake& intake;
    WriterEvents& events;
    std::array<char, OutputPathMaxBytes> fileName{};
    MP4FileHandle fileHandle = MP4_INVALID_FILE_HANDLE;
    MP4TrackId videoTrack = MP4_INVALID_TRACK_ID;
    MP4TrackId audioTrack = MP4_INVALID_TRACK_ID;
    ConnectedTracks connected;
    std::atomic<bool> videoEnded = false;
    std::atomic<bool> audioEnded = false;
    // The placement's length as of the last sample written.
    std::atomic<REFERENCE_TIME> presentedLength = 0;

    // The state of the file's timeline, on the worker thread.
    DecodeTimeline videoTimeline;
    SampleInterleaver interleaver;
    TrackPlacement placement;
    TrackEditList videoEdits;
    TrackEditList audioEdits;
    bool videoConfigured = false;
    VideoCodec videoCodec = VideoCodec::H264;
    // The HEVC track has been told that its samples carry parameter sets.
    bool videoSetsInBand = false;
    bool audioConfigured = false;
    // The audio configuration while it waits for the video track, and the
    // format it came with.
    MuxEntry heldAudioConfiguration;
    AudioTrackFormat audioFormat;
    // The audio's first start time and the frames given times since.
    std::int64_t audioStart = 0;
    std::uint64_t audioFramesTimed = 0;
};

} // namespace orvelle
