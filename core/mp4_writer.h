// The MP4 file writer: queued entries into a file through the MP4 library.
#pragma once

#include "core/entry_queue.h"
#include "core/sample_intake.h"
#include "core/writer_errors.h"
#include "platform/hresult.h"
#include "platform/sync.h"

#include <mp4v2/mp4v2.h>

#include <cstdint>

namespace orvelle {

// Where the writer reports a failure as a graph event; the owner binds it to
// its event sink. A null `post` reports nothing.
struct WriterEvents {
    void (*post)(void* owner, LONG code, LONG_PTR param1, LONG_PTR param2) = nullptr;
    void* owner = nullptr;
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
              WriterEvents events);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // The PeriodicWorker callback; `writer` is the Mp4Writer. Code 0 opens the
    // file, a positive code drains the queue, a negative one (the final call)
    // drains it and closes the file. Zero ends the worker.
    static std::int32_t WriterTick(void* writer, std::int32_t code);

    // For the owner when it leaves the stopped state, before the worker
    // starts: discards what was queued while stopped, resets the converters,
    // lets the intake queue again and takes the output path (UTF-8) for the
    // next open. A null name, or one of more than 260 bytes with its
    // terminator, leaves the path empty, so the open fails.
    void ResetForRun(const char* fileName);

    // 1 when the file was created, 0 when it could not be (reported).
    std::int32_t OpenFile();
    // Writes the entries that were queued when it began: 1 to go on, 0 after a
    // failure (reported) or when no file is open (not reported).
    std::int32_t DrainQueue();
    // Finalises an open file, discards the queue and resets the converters.
    void CloseFile();

    bool IsFileOpen() const { return fileHandle != MP4_INVALID_FILE_HANDLE; }

private:
    static constexpr std::size_t FileNameBytes = 261;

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
    WriterEvents events;
    char fileName[FileNameBytes] = {};
    MP4FileHandle fileHandle = MP4_INVALID_FILE_HANDLE;
    MP4TrackId videoTrack = MP4_INVALID_TRACK_ID;
    MP4TrackId audioTrack = MP4_INVALID_TRACK_ID;
};

} // namespace orvelle
