// Finishing: the full index after the fragments, then, once it is on the
// device, everything before it made one mdat; and, when the disk is full,
// the last samples given back until what is left to write fits.
#include "mp4/src/boxes.h"
#include "mp4/src/mp4_file.h"

#include <algorithm>
#include <new>

namespace orvelle::mp4 {
namespace {

// Given back beyond the index's own size, so that file system blocks cut
// off by the truncation do not leave the index a little short.
constexpr uint64_t GiveBackSlack = 64 * 1024;

} // namespace

// At every step a reader finds all that had been shown before, and more:
// the fragments, with the description first; then with the index after
// them too; then the index alone, as the one mdat before it hides the
// description and the moof boxes. Each step reaches the device after the
// boxes it shows.
bool Mp4File::Close()
{
    const size_t accepted = SampleCount();
    uint64_t indexSize = 0;
    bool indexed = !failed && (!fragment.IsOpen() || EndFragment()) && AppendIndex(indexSize);
    if (!indexed) {
        indexed = Recover(indexSize);
    }
    const bool finished = indexed && ShowIndex(indexSize) && MakeOneMediaData();
    const bool closed = file->Close();
    return closed && finished && SampleCount() == accepted;
}

// The index under a cover after the fragments: until it is shown the file
// plays as the fragments say.
bool Mp4File::AppendIndex(uint64_t& indexSize)
{
    try {
        scratch.Clear();
        WriteMoov(scratch, movie, MovieBoxKind::Index);
    } catch (const std::bad_alloc&) {
        return false; // a shorter index needs less memory too
    }
    indexSize = scratch.Size();
    indexStart = file->End();
    const std::span<const uint8_t> moov = scratch.Written();
    return file->Append(CoverHeader()) && file->Append(moov.subspan(CoverSize));
}

// With everything on the device, what waits is shown: the description
// staged, the fragments completed since the last sync, the way past the last
// of them, and the index, which readers pass over while the description
// comes first.
bool Mp4File::ShowIndex(uint64_t indexSize)
{
    if (!Settle() || (description.HasStaged() && !(description.Show(*file) && Settle())) || !ShowCompletedFragments() ||
        !CloseOpenMediaData()) {
        return false;
    }
    return file->WriteAt(indexStart, BoxHeader(static_cast<uint32_t>(indexSize), "moov")) && Settle();
}

// One header where the room for the description begins makes all before
// the index one mdat, in which the description and every moof are media
// data that nothing points to; the index is then the one movie box readers
// find. A 64-bit size goes first into the 8 bytes that follow, still inside
// the room's first free box.
bool Mp4File::MakeOneMediaData()
{
    if (!description.Reserved()) {
        return true; // no fragment was begun: the index is the file's only movie box
    }
    const uint64_t size = indexStart - DescriptionSlot::Offset;
    bool written = false;
    if (movie.largeOffsets || size > UINT32_MAX) {
        scratch.Clear();
        scratch.U64(size); // largesize
        written = file->WriteAt(DescriptionSlot::Offset + 8, scratch.Written()) &&
                  file->WriteAt(DescriptionSlot::Offset, BoxHeader(1, "mdat"));
    } else {
        written = file->WriteAt(DescriptionSlot::Offset, BoxHeader(static_cast<uint32_t>(size), "mdat"));
    }
    return written && Settle();
}

bool Mp4File::Recover(uint64_t& indexSize)
{
    ForgetSamplesNotOnDisk();
    uint64_t giveBack = 0;
    while (!TryFinish(indexSize)) {
        if (SampleCount() == 0) {
            return false;
        }
        giveBack = std::max(giveBack * 2, indexSize + GiveBackSlack);
        GiveBack(giveBack);
    }
    return true;
}

bool Mp4File::TryFinish(uint64_t& indexSize)
{
    if (!file->TruncateTo(KeptEnd())) {
        // Only the file's own header can be missing here, and the room after
        // it; start again with the header alone.
        if (SampleCount() != 0 || !file->TruncateTo(0) || !WriteFileHeader()) {
            return false;
        }
        description = DescriptionSlot{};
    }
    const bool fragmentDone = !fragment.IsOpen() || (fragment.Reopened() ? Seal() : EndFragment());
    return fragmentDone && AppendIndex(indexSize);
}

// The samples of the fragment being recorded whose bytes did not all reach
// the file leave it, with every sample written after them.
void Mp4File::ForgetSamplesNotOnDisk()
{
    while (fragment.IsOpen() && fragment.PlacedEnd() > file->WrittenEnd()) {
        if (fragment.SampleCount() == 0) {
            fragment.Close(); // not even its room reached the file
        } else {
            ForgetLastSample();
        }
    }
}

// Forgets the last samples written until the kept bytes end at least
// `bytes` earlier.
void Mp4File::GiveBack(uint64_t bytes)
{
    const uint64_t end = KeptEnd();
    const uint64_t target = end > bytes ? end - bytes : 0;
    while (SampleCount() > 0 && KeptEnd() > target) {
        ForgetLastSample();
    }
}

void Mp4File::ForgetLastSample()
{
    if (!fragment.IsOpen()) {
        ReopenLastFragment();
    }
    const size_t track = movie.writeOrder.Back();
    movie.writeOrder.PopBack();
    fragment.RemoveLast(track, movie.tracks[track]->samples.RemoveLast());
    if (fragment.SampleCount() == 0) {
        fragment.Close(); // nothing of it is kept
    }
}

// The last completed fragment becomes the one being recorded again, to give
// back its last samples: its bytes stay where they are, and it will be
// sealed rather than given a new moof.
void Mp4File::ReopenLastFragment()
{
    const FragmentPlace place = fragments.Back();
    fragments.PopBack();
    firstUnshown = std::min(firstUnshown, fragments.Size());
    if (openMediaData == fragments.Size()) {
        openMediaData.reset(); // the seal writes its sized header
    }
    const auto index = static_cast<uint32_t>(fragments.Size());
    fragment.Reopen(place.start, place.room, place.sequenceNumber, movie.tracks.size());
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        Track& track = *movie.tracks[t];
        if (track.chunks.Empty() || track.chunks.Back().fragment != index) {
            continue;
        }
        const Chunk chunk = track.chunks.Back();
        track.chunks.PopBack();
        const SegmentedArray<uint32_t>& sizes = track.samples.Sizes();
        uint64_t bytes = 0;
        for (size_t i = sizes.Size() - chunk.samples; i < sizes.Size(); ++i) {
            bytes += sizes[i];
        }
        fragment.AddPlacedRun(t, chunk.offset, chunk.samples, bytes);
    }
    // Unfinished again to readers (under the cover) before
    // anything after its start changes. Should this fail, the seal that
    // follows writes the same place again.
    file->WriteAt(place.start, CoverHeader());
}

// A reopened fragment, once cut: its media data under a new mdat header,
// and its room one free box.
bool Mp4File::Seal()
{
    scratch.Clear();
    WriteMdatHeader(scratch, file->End() - fragment.DataStart(), movie.largeOffsets);
    return file->WriteAt(fragment.MediaDataHeaderOffset(), scratch.Written()) &&
           file->WriteAt(fragment.Start(), BoxHeader(fragment.Room(), "free")) && file->Flush() && RecordFragment(0);
}

uint64_t Mp4File::KeptEnd() const
{
    if (fragment.IsOpen()) {
        return fragment.PlacedEnd();
    }
    if (!fragments.Empty()) {
        return fragments.Back().end;
    }
    return description.Reserved() ? description.End() : FileTypeSize;
}

} // namespace orvelle::mp4
