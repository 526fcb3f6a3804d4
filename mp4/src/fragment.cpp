/*
 * Keeps the books of one fragment: which samples each run holds, how large the moof describing
 * them would be, and how many bytes are held or placed. Begin or Reopen resets everything first;
 * EndsBefore is to be asked ahead of each Add, which checks no bound itself. The totals over all
 * runs change together with the run concerned, and RemoveLast takes back what Add counted. No file
 * is touched here: offsets are only computed.
 */
#include "mp4/src/fragment.h"

#include "mp4/src/box_writer.h"

#include <algorithm>
#include <new>

namespace orvelle::mp4 {
namespace {

constexpr uint32_t MoofFixedBytes = 8 + 16; // moof header, mfhd
constexpr uint32_t PaddingHeaderBytes = 8;  // the free box after the moof
constexpr uint64_t SmallestBox = 8;

} // namespace

std::array<uint8_t, CoverSize> CoverHeader()
{
    return BoxHeader(0, "mdat");
}

// With a room of 256, an end of 4000 leaves 96 bytes in the page, enough for a free box, so the
// fragment starts at 4096; an end of 4092 leaves only 4, so it starts at 4100.
uint64_t Fragment::StartFor(uint64_t end, uint32_t room)
{
    const uint64_t inPage = end % PageSize;
    if (inPage + room + MediaDataHeaderSize <= PageSize) {
        return end;
    }
    const uint64_t nextPage = end - inPage + PageSize;
    // A free box is at least its header; the room then starts a little into
    // the next page, which it and the mdat header still fit.
    return nextPage - end >= SmallestBox ? nextPage : end + SmallestBox;
}

void Fragment::ResetRuns(size_t tracks)
{
    // Never shrinks, so there may be more runs than `tracks`; roomTracks keeps the count the room
    // was made for.
    runs.resize(std::max(runs.size(), tracks));
    for (FragmentRun& run : runs) {
        run.samples = 0;
        run.bytes = 0;
        run.placed = false;
        run.offset = 0;
        run.baseDecodeTime = 0;
        run.duration = 0;
        run.held.clear();
        run.entries.clear();
        run.layout.Reset();
    }
    sampleCount = 0;
    heldBytes = 0;
    dataBytes = 0;
    streamedTrack.reset();
}

void Fragment::Begin(uint64_t begunAtEnd, uint64_t at, uint32_t roomBytes, size_t tracks, uint32_t sequenceNumber,
                     uint64_t endSeconds)
{
    ResetRuns(tracks);
    open = true;
    reopened = false;
    begunAt = begunAtEnd;
    start = at;
    roomTracks = tracks;
    room = roomBytes;
    sequence = sequenceNumber;
    endSecond = endSeconds;
}

void Fragment::Reopen(uint64_t at, uint32_t roomBytes, uint32_t sequenceNumber, size_t tracks)
{
    ResetRuns(tracks);
    open = true;
    reopened = true;
    begunAt = at;
    start = at;
    roomTracks = tracks;
    room = roomBytes;
    sequence = sequenceNumber;
    // With an end of 0, EndsBefore turns away every sample once a run is back.
    endSecond = 0;
}

uint32_t Fragment::MoofSize() const
{
    uint32_t size = MoofFixedBytes;
    for (const FragmentRun& run : runs) {
        size += run.layout.TrafSize();
    }
    return size;
}

uint32_t Fragment::MoofSizeWith(size_t track, const TrunEntry& entry) const
{
    // Tried on a copy and measured as a whole, since one differing entry can move a field into
    // every entry.
    TrunLayout grown = runs[track].layout;
    grown.Add(entry);
    return MoofSize() - runs[track].layout.TrafSize() + grown.TrafSize();
}

FragmentEnd Fragment::EndsBefore(size_t track, uint64_t decodeSeconds, const TrunEntry& entry, bool streamed) const
{
    // Tested first, as it also keeps the run lookup below within bounds.
    if (track >= roomTracks) {
        return FragmentEnd::NewTrack;
    }
    // An empty fragment takes any sample, even one past a limit, which no later fragment would fit
    // better.
    if (sampleCount == 0) {
        return FragmentEnd::NotYet;
    }
    if (decodeSeconds >= endSecond) {
        return FragmentEnd::ItsTime;
    }
    if (MoofSizeWith(track, entry) + PaddingHeaderBytes > room) {
        return FragmentEnd::RoomFull;
    }
    if (sampleCount >= MaximumSamples || dataBytes + entry.size > DataLimit ||
        (!streamed && heldBytes + entry.size > HeldBytesLimit)) {
        return FragmentEnd::Bounds;
    }
    return FragmentEnd::NotYet;
}

bool Fragment::Add(size_t track, const TrunEntry& entry, uint64_t decodeTime, bool streamed,
                   std::span<const uint8_t> bytes)
{
    FragmentRun& run = runs[track];
    try {
        run.entries.push_back(entry);
        if (!streamed) {
            run.held.insert(run.held.end(), bytes.begin(), bytes.end());
        }
    } catch (const std::bad_alloc&) {
        // The entry went in but its bytes did not; had push_back itself failed, the two counts
        // would be equal.
        if (run.entries.size() > run.samples) {
            run.entries.pop_back();
        }
        return false;
    }
    // A streamed run starts the media data; a held one has no offset until it is placed.
    if (run.samples == 0) {
        run.baseDecodeTime = decodeTime;
        run.placed = streamed;
        run.offset = streamed ? DataStart() : 0;
    }
    run.layout.Add(entry);
    ++run.samples;
    run.bytes += entry.size;
    run.duration += entry.duration;
    ++sampleCount;
    dataBytes += entry.size;
    heldBytes += streamed ? 0 : entry.size;
    return true;
}

void Fragment::AddPlacedRun(size_t track, uint64_t offset, uint32_t samples, uint64_t bytes)
{
    FragmentRun& run = runs[track];
    run.placed = true;
    run.offset = offset;
    run.samples = samples;
    run.bytes = bytes;
    sampleCount += samples;
    dataBytes += bytes;
}

void Fragment::RemoveLast(size_t track, uint32_t size)
{
    FragmentRun& run = runs[track];
    if (!run.entries.empty()) {
        run.duration -= run.entries.back().duration;
        run.entries.pop_back();
        run.layout.Rebuild(run.entries);
    }
    if (!run.placed) {
        // The last sample's bytes are the tail of `held`, so `size` must be the size it was added
        // with.
        run.held.resize(run.held.size() - size);
        heldBytes -= size;
    }
    --run.samples;
    run.bytes -= size;
    --sampleCount;
    dataBytes -= size;
}

uint64_t Fragment::PlacedEnd() const
{
    uint64_t end = DataStart();
    for (const FragmentRun& run : runs) {
        if (run.samples > 0 && run.placed) {
            end = std::max(end, run.End());
        }
    }
    return end;
}

} // namespace orvelle::mp4
