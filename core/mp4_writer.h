// The MP4 file writer: queued entries into a file through the MP4 library.
#pragma once

#include "core/entry_queue.h"
#include "core/sample_intake.h"
#include "core/tick_callback.h"
#include "orvelle/abort_codes.h"
#include "orvelle/output_path_limit.h"
#include "platform/hresult.h"
#include "platform/sync.h"

#include <mp4v2/mp4v2.h>

#include <array>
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
// Thread rules: WriterTick, OpenFile and DrainQueue run on the worker thread
// only; ResetForRun and CloseFile also on the owner's thread while no worker
// runs. DrainQueue never takes the filter lock and holds the queue lock only
// to count, copy and pop; no library call, allocation or free runs under it.
// CloseFile takes the filter lock, then the queue lock.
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
    // next open. A null name, or one longer than OutputPathMaxNameBytes,
    // leaves the path empty, so the open fails.
    void ResetForRun(const char* fileName);

    // True when the file was created, false when it could not be (reported).
    bool OpenFile();
    // Writes the entries that were queued when it began: true to go on, false
    // after a failure (reported) or when no file is open (not reported).
    bool DrainQueue();
    // Finalises an open file, discards the queue and resets the converters.
    void CloseFile();

    bool IsFileOpen() const { return fileHandle != MP4_INVALID_FILE_HANDLE; }

private:
    bool WriteEntry(const MuxEntry& entry);
    bool AddVideoTrack(const MuxEntry& configuration);
    bool AddAudioTrack(const MuxEntry& configuration);
    bool WriteSample(MP4TrackId track, const MuxEntry& sample);
    // Finalises an open file; false when it does not hold all that was
    // written to it.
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
};

} // namespace orvelle
