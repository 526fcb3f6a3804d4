// The fragment being recorded: for every track, the run of samples it holds
// and what its moof will say about them.
//
// A fragment's bytes, from its start: room for its moof (under the cover
// below, so readers pass over the unfinished fragment), 16 bytes for its
// mdat header, then the media data. The room and the mdat header lie within
// one page of the file, so that the page that shows the moof holds all of
// it, and the room is sized to what the fragment is expected to hold: the
// fragment ends before a sample whose entry would not fit.
// The last fragment shown keeps its media data open, an mdat of size 0 to
// the end of the file (its sized header waits in the 8 bytes after), so
// that a reader never goes past it into what may not be on the device yet;
// showing the next fragment closes it.
// One track's samples (the first video track's, else the first track to
// write) go straight to the file as they come, so no copy of the bulk of
// the media is made or held; the other tracks' samples, small beside it, are
// held in memory and follow it when the fragment completes. Each track's
// samples are thus one run, one chunk of the finished file.
#pragma once

#include "mp4/src/trun_layout.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvelle::mp4 {

// What covers a fragment, or the full index, until it is complete: the
// header of an mdat of size 0, which reaches to the end of the file, so that
// readers take what follows as media data no index points into yet. Of the
// box types, mdat is the one every reader takes with size 0 (mp4box.js
// refuses a free box of size 0). Its 8 bytes are overwritten last by the
// header of the box it covers.
constexpr size_t CoverSize = 8;
std::array<uint8_t, CoverSize> CoverHeader();

// The unit in which the system writes a file back to its device: a box
// header within one page is on the device whole or not at all.
constexpr uint64_t PageSize = 4096;

struct FragmentRun {
    uint32_t samples = 0;
    uint64_t bytes = 0;
    bool placed = false; // the bytes are in the file from `offset` on
    uint64_t offset = 0;
    uint64_t baseDecodeTime = 0;
    uint64_t duration = 0;          // of its samples, in the track's time scale
    std::vector<uint8_t> held;      // the bytes of a run not placed yet
    std::vector<TrunEntry> entries; // empty in a fragment reopened to give samples back
    TrunLayout layout;              // how its trun says what `entries` hold

    uint64_t End() const { return offset + bytes; }
};

// A completed fragment: where its moof (a free box once sealed) starts, where
// its media data ends, and whether a reader can see it yet.
struct FragmentPlace {
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t room = 0;
    uint32_t sequenceNumber = 0;
    uint32_t moofSize = 0; // 0 for a sealed fragment, which has none
    bool shown = false;    // its moof's header is written
};

// Why a sample goes to the next fragment.
enum class FragmentEnd {
    NotYet,
    ItsTime,  // the sample is decoded at or after the fragment's end
    RoomFull, // its entry would not fit the room for the moof
    NewTrack, // its track was added after the room was made
    Bounds,   // the samples, the held bytes or the data offsets would pass their bounds
};

class Fragment {
public:
    // Bounds that keep a fragment's entries and held bytes within memory and
    // every trun data offset within 31 bits.
    static constexpr uint32_t MaximumSamples = 1024;
    static constexpr uint64_t HeldBytesLimit = uint64_t{4} << 20;
    static constexpr uint64_t DataLimit = uint64_t{1} << 30;
    static constexpr uint64_t MediaDataHeaderSize = 16;
    // A room holds the moof and the free box that pads what it leaves, and
    // never more than fits within a page with the mdat header beside the
    // smallest padding before it.
    static constexpr uint32_t LargestRoom = static_cast<uint32_t>(PageSize - 8 - MediaDataHeaderSize);
    static constexpr uint32_t SmallestRoom = 256;

    // Where a fragment begun at `end` of the file starts, its room and mdat
    // header within one page: at `end` when they fit before the page ends,
    // else past a free box that reaches the next page.
    static uint64_t StartFor(uint64_t end, uint32_t room);

    bool IsOpen() const { return open; }
    void Begin(uint64_t begunAt, uint64_t at, uint32_t roomBytes, size_t tracks, uint32_t sequenceNumber,
               uint64_t endSecond);
    // A fragment recorded earlier, brought back to give back its last
    // samples: all its runs are placed, and its moof is not rebuilt.
    void Reopen(uint64_t at, uint32_t roomBytes, uint32_t sequenceNumber, size_t tracks);
    void Close() { open = false; }

    // Whether the sample must go to the next fragment, and why.
    FragmentEnd EndsBefore(size_t track, uint64_t decodeSeconds, const TrunEntry& entry, bool streamed) const;

    // Records a sample of `track` in its run, holding a copy of its bytes
    // unless it is streamed; false, with nothing changed, when memory for it
    // runs out.
    bool Add(size_t track, const TrunEntry& entry, uint64_t decodeTime, bool streamed, std::span<const uint8_t> bytes);
    // A run of a reopened fragment, already in the file.
    void AddPlacedRun(size_t track, uint64_t offset, uint32_t samples, uint64_t bytes);
    // Forgets the last sample of `track`, whose size is `size`.
    void RemoveLast(size_t track, uint32_t size);

    // Where the file was when the fragment began (a free box may pad from
    // there to its start).
    uint64_t BegunAt() const { return begunAt; }
    uint64_t Start() const { return start; }
    uint32_t Room() const { return room; }
    // The moof's size with what the fragment holds now.
    uint32_t MoofSize() const;
    uint64_t MediaDataHeaderOffset() const { return start + room; }
    uint64_t DataStart() const { return start + room + MediaDataHeaderSize; }
    // Where the placed bytes end: the file may be cut there.
    uint64_t PlacedEnd() const;
    uint32_t SequenceNumber() const { return sequence; }
    bool Reopened() const { return reopened; }
    size_t SampleCount() const { return sampleCount; }
    std::optional<size_t> StreamedTrack() const { return streamedTrack; }
    void SetStreamedTrack(size_t track) { streamedTrack = track; }

    std::vector<FragmentRun>& Runs() { return runs; }
    const std::vector<FragmentRun>& Runs() const { return runs; }

private:
    void ResetRuns(size_t tracks);
    // The moof's size were `entry` added to the run of `track`.
    uint32_t MoofSizeWith(size_t track, const TrunEntry& entry) const;

    bool open = false;
    bool reopened = false;
    uint64_t begunAt = 0;
    uint64_t start = 0;
    uint32_t room = 0;
    size_t roomTracks = 0;
    uint32_t sequence = 0;
    uint64_t endSecond = 0; // samples decoded from this second on go to the next fragment
    std::optional<size_t> streamedTrack;
    size_t sampleCount = 0;
    uint64_t heldBytes = 0;
    uint64_t dataBytes = 0;
    std::vector<FragmentRun> runs; // by track index; kept between fragments to reuse their memory
};

} // namespace orvelle::mp4
