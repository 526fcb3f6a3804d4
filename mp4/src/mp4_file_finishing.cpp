// Finishing: the full index after the fragments, the boxes of the recording
// retired, and, when the disk is full, the last samples given back until
// what is left to write fits.
#include "mp4/src/boxes.h"
#include "mp4/src/mp4_file.h"

#include <algorithm>
#include <new>

namespace orvelle::mp4 {
namespace {

constexpr uint8_t FreeType[4] = {'f', 'r', 'e', 'e'};
// Given back beyond the index's own size, so that file system blocks cut
// off by the truncation do not leave the index a little short.
constexpr uint64_t GiveBackSlack = 64 * 1024;

} // namespace

bool Mp4File::Close()
{
    const size_t accepted = SampleCount();
    uint64_t indexSize = 0;
    bool indexed = !failed && (!fragment.IsOpen() || EndFragment()) && WriteIndex(indexSize);
    if (!indexed) {
        indexed = Recover(indexSize);
    }
    const bool retired = indexed && RetireFragmentBoxes();
    const bool closed = file->Close();
    return closed && retired && SampleCount() == accepted;
}

// The index under a cover until it is whole and on the device; then its
// header. Until then the file plays as the fragments say.
bool Mp4File::WriteIndex(uint64_t& indexSize)
{
    try {
        scratch.Clear();
        WriteMoov(scratch, movie, MovieBoxKind::Index);
    } catch (const std::bad_alloc&) {
        return false; // a shorter index needs less memory too
    }
    indexSize = scratch.Size();
    const uint64_t at = file->End();
    const std::span<const uint8_t> moov = scratch.Written();
    return file->Append(CoverHeader()) && file->Append(moov.subspan(CoverSize)) && SettleForTheNextStep() &&
           file->WriteAt(at, moov.first(CoverSize)) && SettleForTheNextStep();
}

// With the index in place, the boxes that made the file fragmented become
// free boxes: every moof, the last first, so that a reader of the fragments
// still finds the first ones whole; then the description, after which
// readers take the index. The other way round, a reader would meet moof
// boxes before a movie box without mvex, which ffmpeg refuses.
bool Mp4File::RetireFragmentBoxes()
{
    bool retired = true;
    for (size_t i = fragments.Size(); i > 0; --i) {
        if (fragments[i - 1].hasMoof) {
            retired = file->WriteAt(fragments[i - 1].start + 4, FreeType) && retired;
        }
    }
    return retired && description.Retire(*file) && SettleForTheNextStep();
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
        // Only the file's own header can be missing here; start it again.
        if (SampleCount() != 0 || !file->TruncateTo(0) || !WriteFileHeader()) {
            return false;
        }
    }
    const bool fragmentDone = !fragment.IsOpen() || (fragment.Reopened() ? Seal() : EndFragment());
    return fragmentDone && WriteIndex(indexSize);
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
           file->WriteAt(fragment.Start(), BoxHeader(fragment.Room(), "free")) && file->Flush() &&
           RecordFragment(false);
}

uint64_t Mp4File::KeptEnd() const
{
    if (fragment.IsOpen()) {
        return fragment.PlacedEnd();
    }
    return fragments.Empty() ? description.End() : fragments.Back().end;
}

} // namespace orvelle::mp4
