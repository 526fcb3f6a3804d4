// Recording: fragments begun and completed as the samples come.
#include "mp4/src/boxes.h"
#include "mp4/src/mp4_file.h"

#include <algorithm>
#include <bitset>
#include <optional>

namespace orvelle::mp4 {
namespace {

std::optional<size_t> FirstVideoTrack(const Movie& movie)
{
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        if (movie.tracks[t]->kind == TrackKind::Video) {
            return t;
        }
    }
    return std::nullopt;
}

} // namespace

bool Mp4File::BeginFragment(size_t firstTrack)
{
    uint64_t latestSecond = 0;
    for (const auto& track : movie.tracks) {
        latestSecond = std::max(latestSecond, track->samples.TotalDuration() / track->timeScale);
    }
    const auto sequenceNumber = static_cast<uint32_t>(fragments.Size() + 1);
    fragment.Begin(file->End(), movie.tracks.size(), sequenceNumber, latestSecond + FragmentSeconds);
    fragment.SetStreamedTrack(FirstVideoTrack(movie).value_or(firstTrack));
    // The cover, the room for the moof and the mdat header, in zeros until
    // the fragment completes.
    scratch.Clear();
    scratch.Bytes(CoverHeader());
    scratch.Zeros(fragment.Room() - CoverSize + Fragment::MediaDataHeaderSize);
    return file->Append(scratch.Written());
}

bool Mp4File::EndFragment()
{
    if (fragment.SampleCount() > 0) {
        return CompleteFragment();
    }
    // Begun for a sample that then could not be taken: nothing to keep.
    fragment.Close();
    return file->TruncateTo(fragment.Start());
}

bool Mp4File::CompleteFragment()
{
    // The held runs follow the streamed one. Should anything fail, they are
    // still held, to be placed again by the next attempt.
    std::vector<FragmentRun>& runs = fragment.Runs();
    std::bitset<MaximumTracks> placedNow;
    bool written = true;
    for (size_t t = 0; t < runs.size() && written; ++t) {
        FragmentRun& run = runs[t];
        if (run.samples > 0 && !run.placed) {
            run.offset = file->End();
            run.placed = true;
            placedNow.set(t);
            written = file->Append(run.held);
        }
    }
    if (written && WriteFragmentBoxes() && RecordFragment(true)) {
        return true;
    }
    for (size_t t = 0; t < runs.size(); ++t) {
        runs[t].placed = runs[t].placed && !placedNow.test(t);
    }
    return false;
}

// Everything of the fragment inside its cover, then the description it
// relies on, then the one header that shows the moof; last, all of it handed
// to the system. A reader sees the fragment whole or not at all.
bool Mp4File::WriteFragmentBoxes()
{
    scratch.Clear();
    WriteMdatHeader(scratch, file->End() - fragment.DataStart(), movie.largeOffsets);
    if (!file->WriteAt(fragment.MediaDataHeaderOffset(), scratch.Written())) {
        return false;
    }
    scratch.Clear();
    WriteMoov(scratch, movie, MovieBoxKind::Description);
    if (!description.Update(*file, scratch.Written(), movie.tracks.size())) {
        return false;
    }
    scratch.Clear();
    WriteMoof(scratch, movie, fragment, description.DescribedTracks());
    const std::span<const uint8_t> moof = scratch.Written();
    const uint64_t padding = fragment.Room() - moof.size(); // the room leaves at least a header's worth
    const uint64_t start = fragment.Start();
    return file->WriteAt(start + CoverSize, moof.subspan(CoverSize)) &&
           file->WriteAt(start + moof.size(), BoxHeader(static_cast<uint32_t>(padding), "free")) && SyncIfDue() &&
           file->WriteAt(start, moof.first(CoverSize)) && file->Flush();
}

bool Mp4File::RecordFragment(bool hasMoof)
{
    const auto index = static_cast<uint32_t>(fragments.Size());
    const std::vector<FragmentRun>& runs = fragment.Runs();
    if (!fragments.Reserve(fragments.Size() + 1)) {
        return false;
    }
    for (size_t t = 0; t < runs.size(); ++t) {
        SegmentedArray<Chunk>& chunks = movie.tracks[t]->chunks;
        if (runs[t].samples > 0 && !chunks.Reserve(chunks.Size() + 1)) {
            return false;
        }
    }
    for (size_t t = 0; t < runs.size(); ++t) {
        if (runs[t].samples > 0) {
            movie.tracks[t]->chunks.PushBack({runs[t].offset, runs[t].samples, index});
        }
    }
    fragments.PushBack({fragment.Start(), file->End(), fragment.Room(), fragment.SequenceNumber(), hasMoof});
    fragment.Close();
    return true;
}

bool Mp4File::SyncIfDue()
{
    const Clock::time_point time = now();
    if (time - lastSync < SyncInterval) {
        return true;
    }
    lastSync = time;
    everSynced = true;
    return file->Sync();
}

// Between two steps of the close that a reader must see in order: handed to
// the system always, so that a crash of the process keeps the order; to the
// device too once the recording has been, so that a power cut keeps it. A
// recording shorter than the sync interval never reached the device, and
// making its close wait for all of it to be written back would buy nothing.
bool Mp4File::SettleForTheNextStep()
{
    return everSynced ? file->Sync() : file->Flush();
}

} // namespace orvelle::mp4
