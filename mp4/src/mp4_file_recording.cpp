// Recording: fragments begun and completed as the samples come, and shown
// to readers once a sync has put them on the device.
#include "mp4/src/boxes.h"
#include "mp4/src/mp4_file.h"
#include "mp4/src/room_plan.h"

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
    if (!description.Reserved()) {
        scratch.Clear();
        WriteMoov(scratch, movie, MovieBoxKind::Description);
        if (!description.Reserve(*file, scratch.Size())) {
            return false;
        }
    }
    uint64_t latestSecond = 0;
    for (const auto& track : movie.tracks) {
        latestSecond = std::max(latestSecond, track->samples.TotalDuration() / track->timeScale);
    }
    const auto sequenceNumber = static_cast<uint32_t>(fragments.Size() + 1);
    const uint32_t room = plannedRoom != 0 ? plannedRoom : FirstRoom(movie, FragmentSeconds);
    const uint64_t begunAt = file->End();
    const uint64_t start = Fragment::StartFor(begunAt, room);
    fragment.Begin(begunAt, start, room, movie.tracks.size(), sequenceNumber, latestSecond + FragmentSeconds);
    fragment.SetStreamedTrack(FirstVideoTrack(movie).value_or(firstTrack));
    // A free box up to the page the room starts in, then the cover, the
    // room for the moof and the mdat header, in zeros until the fragment
    // completes.
    scratch.Clear();
    if (start > begunAt) {
        scratch.Bytes(BoxHeader(static_cast<uint32_t>(start - begunAt), "free"));
        scratch.Zeros(start - begunAt - 8);
    }
    scratch.Bytes(CoverHeader());
    scratch.Zeros(room - CoverSize + Fragment::MediaDataHeaderSize);
    return file->Append(scratch.Written());
}

bool Mp4File::EndFragment()
{
    if (fragment.SampleCount() > 0) {
        return CompleteFragment();
    }
    // Begun for a sample that then could not be taken: nothing to keep.
    fragment.Close();
    return file->TruncateTo(fragment.BegunAt());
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
    uint32_t moofSize = 0;
    if (written && WriteFragmentBoxes(moofSize) && RecordFragment(moofSize) && file->Flush() && SyncIfDue()) {
        return true;
    }
    for (size_t t = 0; t < runs.size(); ++t) {
        runs[t].placed = runs[t].placed && !placedNow.test(t);
    }
    return false;
}

// Everything of the fragment inside its cover, and the description it
// relies on staged; the one header that shows the moof waits for a sync.
bool Mp4File::WriteFragmentBoxes(uint32_t& moofSize)
{
    // The mdat header open, its sized form behind.
    scratch.Clear();
    WriteMdatHeader(scratch, file->End() - fragment.DataStart(), movie.largeOffsets);
    const std::span<const uint8_t> sized = scratch.Written();
    if (!file->WriteAt(fragment.MediaDataHeaderOffset() + CoverSize, sized.subspan(CoverSize)) ||
        !file->WriteAt(fragment.MediaDataHeaderOffset(), CoverHeader())) {
        return false;
    }
    scratch.Clear();
    WriteMoov(scratch, movie, MovieBoxKind::Description);
    if (!description.Stage(*file, scratch.Written(), movie.tracks.size())) {
        return false;
    }
    scratch.Clear();
    WriteMoof(scratch, movie, fragment, description.DescribedTracks());
    const std::span<const uint8_t> moof = scratch.Written();
    const uint64_t padding = fragment.Room() - moof.size(); // the room leaves at least a header's worth
    const uint64_t start = fragment.Start();
    moofSize = static_cast<uint32_t>(moof.size());
    return file->WriteAt(start + CoverSize, moof.subspan(CoverSize)) &&
           file->WriteAt(start + moof.size(), BoxHeader(static_cast<uint32_t>(padding), "free"));
}

bool Mp4File::RecordFragment(uint32_t moofSize)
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
    fragments.PushBack({fragment.Start(), file->End(), fragment.Room(), fragment.SequenceNumber(), moofSize, false});
    fragment.Close();
    return true;
}

uint64_t Mp4File::MediaMicroseconds() const
{
    uint64_t latest = 0;
    for (const auto& track : movie.tracks) {
        const uint64_t duration = track->samples.TotalDuration();
        latest = std::max(latest, duration / track->timeScale * 1000000 +
                                      duration % track->timeScale * 1000000 / track->timeScale);
    }
    return latest;
}

// The pace is the fragment's: its media against the wall-clock time since
// the fragment before completed, so that a burst of samples queued before
// a live recording settles into its pace does not count as a fast mux.
bool Mp4File::SyncIfDue()
{
    const Clock::time_point time = now();
    const uint64_t media = MediaMicroseconds();
    const Clock::duration wall = time - lastCompletion;
    const auto fragmentMedia = std::chrono::microseconds(media - mediaAtLastCompletion);
    lastCompletion = time;
    mediaAtLastCompletion = media;
    if (time - lastSync < SyncInterval && fragmentMedia > wall * CapturePaceMultiple) {
        return true; // a fast mux: its fragments wait to be shown
    }
    everSynced = true;
    return ShowWhatIsOnTheDevice();
}

bool Mp4File::ShowWhatIsOnTheDevice()
{
    if (!file->Sync()) {
        return false;
    }
    lastSync = now();
    // The moof boxes may name a track only the staged description has.
    if (description.HasStaged() && !(description.Show(*file) && file->Sync())) {
        return false;
    }
    return ShowCompletedFragments();
}

bool Mp4File::ShowCompletedFragments()
{
    for (; firstUnshown < fragments.Size(); ++firstUnshown) {
        FragmentPlace& place = fragments[firstUnshown];
        if (place.moofSize != 0 && !place.shown) {
            // The way past the fragment shown before leads to this one's
            // cover until its header shows it.
            if (!CloseOpenMediaData() || !file->WriteAt(place.start, BoxHeader(place.moofSize, "moof"))) {
                return false;
            }
            place.shown = true;
            openMediaData = firstUnshown;
        }
    }
    return true;
}

bool Mp4File::CloseOpenMediaData()
{
    if (!openMediaData) {
        return true;
    }
    const FragmentPlace& place = fragments[*openMediaData];
    const uint64_t header = place.start + place.room;
    scratch.Clear();
    WriteMdatHeader(scratch, place.end - header - Fragment::MediaDataHeaderSize, movie.largeOffsets);
    if (!file->WriteAt(header, scratch.Written().first(CoverSize))) {
        return false;
    }
    openMediaData.reset();
    return true;
}

bool Mp4File::Settle()
{
    return everSynced ? file->Sync() : file->Flush();
}

} // namespace orvelle::mp4
