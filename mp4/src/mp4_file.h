// One MP4 file being recorded: the movie model, the output file, and the
// rules of the C API for one handle.
//
// While recording, the file is a fragmented MP4 that readers can play up to
// its last complete fragment: ftyp, room for the description of the tracks
// (DescriptionSlot), then a fragment (Fragment) of about a second of every
// track after another, cut by the samples' decode times so that the same
// calls always give the same bytes. Each completes on disk before the next
// begins, under a cover; the one header that shows it to readers is written
// only after a sync has put its boxes on the device, so a power cut never
// leaves a header whose fragment is not there. Close turns the file into a
// regular MP4 in place, in work that grows with the index and not with the
// media: the full moov goes after the last fragment, and once it is on the
// device one header makes everything before it a single mdat, hiding the
// description and the fragments' moof boxes in one step.
// Not thread-safe: one thread at a time per file, as with the C API.
#pragma once

#include "mp4/src/box_writer.h"
#include "mp4/src/description_slot.h"
#include "mp4/src/file_device.h"
#include "mp4/src/fragment.h"
#include "mp4/src/movie.h"
#include "mp4/src/output_file.h"

#include <mp4v2/mp4v2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace orvelle::mp4 {

class Mp4File {
public:
    using Clock = std::chrono::steady_clock;
    using ClockReading = Clock::time_point (*)();

    // The device is synced when a fragment completes in a recording that
    // runs at up to this many times the pace of its media (a live one at
    // once): each of its fragments is shown, and on the device, about when
    // it completes, so a kill costs at most the fragment being recorded and
    // a power cut the two last.
    static constexpr int64_t CapturePaceMultiple = 8;
    // A faster mux syncs at most this often, and one that ends sooner never
    // waits for its device.
    static constexpr Clock::duration SyncInterval = std::chrono::seconds(2);
    // A fragment ends before the first sample decoded this long after the
    // latest second any track had reached when it began.
    static constexpr uint64_t FragmentSeconds = 1;

    // Creates the file and writes its header; null when it cannot.
    static std::unique_ptr<Mp4File> Create(const char* utf8Path, uint32_t flags);
    // The same through `device`, with `now` for the wall-clock time that
    // paces the syncs (tests watch the writes this way).
    static std::unique_ptr<Mp4File> Create(std::unique_ptr<FileDevice> device, uint32_t flags, ClockReading now);

    Mp4File(const Mp4File&) = delete;
    Mp4File& operator=(const Mp4File&) = delete;

    bool SetTimeScale(uint32_t value);
    MP4TrackId AddH264VideoTrack(uint32_t timeScale, MP4Duration sampleDuration, uint16_t width, uint16_t height,
                                 uint8_t profile, uint8_t compatibility, uint8_t level, uint8_t lengthSizeMinusOne);
    void SetVideoProfileLevel(uint8_t value);
    void AddSequenceParameterSet(MP4TrackId trackId, std::span<const uint8_t> set);
    void AddPictureParameterSet(MP4TrackId trackId, std::span<const uint8_t> set);
    // HEVC tracks (mp4_file_hevc.cpp), as the calls of mp4/h265_track.h
    // describe them; `fields` without parameter sets.
    MP4TrackId AddH265VideoTrack(uint32_t timeScale, MP4Duration sampleDuration, uint16_t width, uint16_t height,
                                 const HevcConfiguration& fields);
    bool AddH265ParameterSet(MP4TrackId trackId, uint8_t nalUnitType, std::span<const uint8_t> set);
    bool SetH265ParameterSetsInBand(MP4TrackId trackId);
    MP4TrackId AddAudioTrack(uint32_t timeScale, MP4Duration sampleDuration, uint8_t audioType);
    void SetAudioProfileLevel(uint8_t value);
    bool SetEsConfiguration(MP4TrackId trackId, std::span<const uint8_t> config);
    bool WriteSample(MP4TrackId trackId, std::span<const uint8_t> bytes, MP4Duration duration,
                     MP4Duration renderingOffset, bool sync);

    // The edit list, as the mp4v2 calls of the same names describe it.
    MP4EditId AddEdit(MP4TrackId trackId, MP4EditId before, MP4Timestamp startTime, MP4Duration duration, bool dwell);
    bool SetEditMediaStart(MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime);
    bool SetEditDuration(MP4TrackId trackId, MP4EditId editId, MP4Duration duration);
    bool SetEditDwell(MP4TrackId trackId, MP4EditId editId, bool dwell);

    // Finishes the file in place and closes it. When the disk cannot hold
    // what is left to write, the last samples are given back (the file is
    // cut at a sample boundary and they leave the tables) until it fits: a
    // full disk costs the end of a recording, not all of it. True when the
    // finished file holds every sample that WriteSample accepted.
    bool Close();

private:
    Mp4File(uint32_t flags, ClockReading now);
    static std::unique_ptr<Mp4File> Allocate(uint32_t flags, ClockReading now);
    bool Start(std::unique_ptr<FileDevice> device);
    bool WriteFileHeader();

    Track* FindTrack(MP4TrackId trackId);
    Track* FindTrack(MP4TrackId trackId, TrackKind kind);
    Edit* FindEdit(MP4TrackId trackId, MP4EditId editId);
    MP4TrackId AddTrack(std::unique_ptr<Track> track);
    // A video track of the coding's sample entry, not yet added; null when
    // the arguments are refused or memory runs out.
    std::unique_ptr<Track> NewVideoTrack(VideoCoding coding, uint32_t timeScale, MP4Duration sampleDuration,
                                         uint16_t width, uint16_t height, uint8_t lengthSizeMinusOne);
    size_t SampleCount() const { return movie.writeOrder.Size(); }

    // Recording (mp4_file_recording.cpp).
    bool BeginFragment(size_t firstTrack);
    bool EndFragment();
    bool CompleteFragment();
    bool WriteFragmentBoxes(uint32_t& moofSize);
    // Records the fragment completed, with its moof's size (0 for a sealed
    // one, which has none).
    bool RecordFragment(uint32_t moofSize);
    bool SyncIfDue();
    // Syncs, then shows what waits: the description staged, after a sync of
    // its own, then the fragments completed since the last sync.
    bool ShowWhatIsOnTheDevice();
    bool ShowCompletedFragments();
    // Gives the last fragment shown its sized mdat header, so that readers
    // go on past it.
    bool CloseOpenMediaData();
    // The latest decode time of any track, in microseconds.
    uint64_t MediaMicroseconds() const;
    // A sync to the device once the recording has had one, so that what
    // follows reaches it after what came before; else a flush to the system,
    // which keeps that order for a crash of the process.
    bool Settle();

    // Finishing (mp4_file_finishing.cpp).
    bool AppendIndex(uint64_t& indexSize);
    bool ShowIndex(uint64_t indexSize);
    bool MakeOneMediaData();
    bool Recover(uint64_t& indexSize);
    bool TryFinish(uint64_t& indexSize);
    void ForgetSamplesNotOnDisk();
    void GiveBack(uint64_t bytes);
    void ForgetLastSample();
    void ReopenLastFragment();
    bool Seal();
    uint64_t KeptEnd() const;

    std::unique_ptr<OutputFile> file;
    Movie movie;
    DescriptionSlot description;
    Fragment fragment;                       // the one being recorded, when open
    SegmentedArray<FragmentPlace> fragments; // those completed, in file order
    size_t firstUnshown = 0;                 // of `fragments`: those from here on wait for a sync
    std::optional<size_t> openMediaData;     // of `fragments`: the one whose mdat reaches the file's end
    uint32_t plannedRoom = 0;                // for the next fragment; 0 before the first
    BoxWriter scratch;                       // every moof and description, in the same memory
    uint64_t indexStart = 0;
    ClockReading now;
    Clock::time_point lastSync;
    Clock::time_point lastCompletion;   // of a fragment
    uint64_t mediaAtLastCompletion = 0; // microseconds
    bool everSynced = false;
    bool failed = false; // after an I/O failure every later call fails
};

} // namespace orvelle::mp4
