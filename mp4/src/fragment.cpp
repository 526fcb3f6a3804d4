/*
 * Keeps the books of one fragment in memory: for each track a run with its sample entries and
 * either held bytes or a place in the file, plus totals over all runs. Begin or Reopen must come
 * first, as they clear the runs and set the limits. EndsBefore then tells whether a sample still
 * belongs here, Add records it, and RemoveLast takes the latest one back. Nothing is written to
 * the file here.
 */
#include "mp4/src/fragment.h"

#include "mp4/src/box_writer.h"

#include <algorithm>
#include <new>

namespace orvelle::mp4 {
namespace {

// Box sizes of a moof (fragment_boxes.cpp writes them).
constexpr uint32_t MoofFixedBytes = 8 + 16;           // moof header, mfhd
constexpr uint32_t TrafFixedBytes = 8 + 16 + 20 + 20; // traf header, tfhd, tfdt version 1, trun with a data offset
constexpr uint32_t TrunEntryLargestBytes = 16;        // duration, size, flags, composition offset
constexpr uint32_t PaddingHeaderBytes = 8;            // the free box after the moof

} // namespace

std::array<uint8_t, CoverSize> CoverHeader()
{
    // In the MP4 format a size of 0 means the box runs to the end of the file.
    return BoxHeader(0, "mdat");
}

uint32_t Fragment::RoomFor(size_t tracks)
{
    // MaximumSamples limits the samples of all tracks together, so the entries are not multiplied
    // by `tracks`. Two tracks need 24 + 2 * 64 + 8 = 160 bytes plus 16 per possible sample.
    return MoofFixedBytes + static_cast<uint32_t>(tracks) * TrafFixedBytes + MaximumSamples * TrunEntryLargestBytes +
           PaddingHeaderBytes;
}

void Fragment::ResetRuns(size_t tracks)
{
    // Never shrinks; runs past `tracks` are cleared too, since PlacedEnd walks them all.
    runs.resize(std::max(runs.size(), tracks));
    for (FragmentRun& run : runs) {
        run.samples = 0;
        run.bytes = 0;
        run.placed = false;
        run.offset = 0;
        run.baseDecodeTime = 0;
        run.held.clear();
        run.entries.clear();
    }
    sampleCount = 0;
    heldBytes = 0;
    dataBytes = 0;
    streamedTrack.reset();
}

void Fragment::Begin(uint64_t at, size_t tracks, uint32_t sequenceNumber, uint64_t endSeconds)
{
    ResetRuns(tracks);
    open = true;
    reopened = false;
    start = at;
    roomTracks = tracks;
    room = RoomFor(tracks);
    sequence = sequenceNumber;
    endSecond = endSeconds;
}

void Fragment::Reopen(uint64_t at, uint32_t roomBytes, uint32_t sequenceNumber, size_t tracks)
{
    ResetRuns(tracks);
    open = true;
    reopened = true;
    start = at;
    roomTracks = tracks;
    room = roomBytes;
    sequence = sequenceNumber;
    // With 0 here, EndsBefore is true for any further sample once the fragment has one.
    endSecond = 0;
}

bool Fragment::EndsBefore(size_t track, uint64_t decodeSeconds, uint32_t size, bool streamed) const
{
    if (track >= roomTracks) {
        return true; // a track added since the room was made
    }
    // An empty fragment takes a sample of any size, or one above the limits would fit nowhere.
    if (sampleCount == 0) {
        return false;
    }
    return decodeSeconds >= endSecond || sampleCount >= MaximumSamples || dataBytes + size > DataLimit ||
           (!streamed && heldBytes + size > HeldBytesLimit);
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
        // Tells which step threw: with 3 samples counted, 4 entries mean the bytes failed after
        // the entry went in. The counters have not moved yet.
        if (run.entries.size() > run.samples) {
            run.entries.pop_back();
        }
        return false;
    }
    if (run.samples == 0) {
        run.baseDecodeTime = decodeTime;
        run.placed = streamed;
        run.offset = streamed ? DataStart() : 0;
    }
    ++run.samples;
    run.bytes += entry.size;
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
    // Runs from AddPlacedRun have counts but no entries.
    if (!run.entries.empty()) {
        run.entries.pop_back();
    }
    if (!run.placed) {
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
        // Held runs have no place in the file yet, so they do not count.
        if (run.samples > 0 && run.placed) {
            end = std::max(end, run.End());
        }
    }
    return end;
}

} // namespace orvelle::mp4
