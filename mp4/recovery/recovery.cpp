// A partial file's complete samples written again as a recording is: the
// same tracks, configuration and edits through the mp4v2 calls, then every
// sample with its duration, composition offset and sync flag, the tracks
// interleaved by decode time.
#include "mp4/recovery.h"

#include "mp4/checked_close.h"
#include "mp4/recovery/hevc_track.h"
#include "mp4/recovery/partial_file.h"
#include "mp4/recovery/source_file.h"

#include <mp4v2/mp4v2.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>

namespace orvelle {
namespace {

using mp4::RecordedCoding;
using mp4::RecordedEdit;
using mp4::RecordedMovie;
using mp4::RecordedSample;
using mp4::RecordedTrack;

// The sample duration given to an AAC track when its trex default is 0.
constexpr uint32_t AacFrameSamples = 1024;
// The value RecordedMovie starts with, so a level that was not filled in is not written.
constexpr uint8_t NoProfileLevel = 0xFF;
// AddTrack passes set lengths as uint16_t; a longer set would lose its high bits there.
constexpr size_t LargestParameterSet = UINT16_MAX;

RecoveryResult Failure(RecoveryOutcome outcome, std::string reason)
{
    RecoveryResult result;
    result.outcome = outcome;
    result.reason = std::move(reason);
    return result;
}

// Where the track's presentation ends, in its time scale.
uint64_t PresentationEnd(const RecordedTrack& track)
{
    uint64_t decode = 0;
    int64_t end = 0;
    for (const RecordedSample& sample : track.samples) {
        // The maximum is taken over all samples because the last one decoded need not be the last
        // one shown. With durations of 1000 and composition offsets 1000, 2000 and 0, the ends are
        // 2000, 4000 and 3000, so the second sample decides.
        end = std::max(end, static_cast<int64_t>(decode) + sample.compositionOffset + int64_t{sample.duration});
        decode += sample.duration;
    }
    // Negative composition offsets can put each end before zero; the result is then 0.
    return static_cast<uint64_t>(std::max<int64_t>(end, 0));
}

// A fragmented file's last edit lasts as long as the media does (its
// duration 0); the finished file's lasts to where the presentation ends,
// rounded down so that it never runs past its media.
std::vector<RecordedEdit> FinishedEdits(const RecordedTrack& track, uint32_t movieTimeScale)
{
    std::vector<RecordedEdit> edits = track.edits;
    if (!edits.empty() && edits.back().segmentDuration == 0 && edits.back().mediaTime != RecordedEdit::Empty) {
        const uint64_t end = PresentationEnd(track);
        const auto from = static_cast<uint64_t>(edits.back().mediaTime);
        // Media that ends before the edit begins shows nothing; the test keeps the unsigned
        // subtraction from wrapping.
        const uint64_t shown = end > from ? end - from : 0;
        // Converts whole seconds and the remainder apart, so the product stays small for long
        // recordings. For 225045 ticks at 90000 and a movie scale of 1000: 2 * 1000, plus 45045 *
        // 1000 / 90000 = 500, gives 2500. The track's time scale must not be 0.
        edits.back().segmentDuration =
            shown / track.timeScale * movieTimeScale + shown % track.timeScale * movieTimeScale / track.timeScale;
    }
    return edits;
}

// Creates the track with its codec configuration and returns its id, or MP4_INVALID_TRACK_ID on
// failure. Sets longer than LargestParameterSet must have been turned away by Writable before
// this. The profile levels belong to the whole file, not to the track, which is why they come from
// `movie`.
MP4TrackId AddTrack(MP4FileHandle file, const RecordedTrack& track, const RecordedMovie& movie)
{
    if (track.coding == RecordedCoding::H265) {
        const MP4TrackId id = mp4::AddRecordedHevcTrack(file, track);
        if (id != MP4_INVALID_TRACK_ID && movie.visualProfileLevel != NoProfileLevel) {
            MP4SetVideoProfileLevel(file, movie.visualProfileLevel);
        }
        return id;
    }
    if (track.coding == RecordedCoding::H264) {
        // No fixed sample duration is given, since Write passes one with each sample.
        const MP4TrackId id =
            MP4AddH264VideoTrack(file, track.timeScale, MP4_INVALID_DURATION, track.width, track.height, track.profile,
                                 track.compatibility, track.level, track.lengthSizeMinusOne);
        if (id == MP4_INVALID_TRACK_ID) {
            return id;
        }
        if (movie.visualProfileLevel != NoProfileLevel) {
            MP4SetVideoProfileLevel(file, movie.visualProfileLevel);
        }
        for (const std::vector<uint8_t>& set : track.sequenceParameterSets) {
            MP4AddH264SequenceParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
        }
        for (const std::vector<uint8_t>& set : track.pictureParameterSets) {
            MP4AddH264PictureParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
        }
        return id;
    }
    // What is left here is AAC.
    const uint32_t frame = track.defaults.duration != 0 ? track.defaults.duration : AacFrameSamples;
    const MP4TrackId id = MP4AddAudioTrack(file, track.timeScale, frame, track.objectType);
    if (id == MP4_INVALID_TRACK_ID) {
        return id;
    }
    if (movie.audioProfileLevel != NoProfileLevel) {
        MP4SetAudioProfileLevel(file, movie.audioProfileLevel);
    }
    // An empty record is not an error: the track then goes without a decoder configuration.
    const bool configured = track.decoderSpecificInfo.empty() ||
                            MP4SetTrackESConfiguration(file, id, track.decoderSpecificInfo.data(),
                                                       static_cast<uint32_t>(track.decoderSpecificInfo.size()));
    return configured ? id : MP4_INVALID_TRACK_ID;
}

// Can run before any sample is written, because FinishedEdits works out the open duration from the
// recorded samples and not from the new file.
bool AddEdits(MP4FileHandle file, MP4TrackId id, const RecordedTrack& track, uint32_t movieTimeScale)
{
    for (const RecordedEdit& edit : FinishedEdits(track, movieTimeScale)) {
        // An empty edit is marked by a start of -1, which as an unsigned MP4Timestamp has all bits
        // set.
        const MP4Timestamp start = edit.mediaTime == RecordedEdit::Empty ? static_cast<MP4Timestamp>(-1)
                                                                         : static_cast<MP4Timestamp>(edit.mediaTime);
        // MP4_INVALID_EDIT_ID as the position appends the edit, so the loop's order becomes the
        // order of the edit list.
        if (MP4AddTrackEdit(file, id, MP4_INVALID_EDIT_ID, start, edit.segmentDuration, edit.dwell) ==
            MP4_INVALID_EDIT_ID) {
            return false;
        }
    }
    return true;
}

RecoveredCodec CodecOf(RecordedCoding coding)
{
    switch (coding) {
    case RecordedCoding::H264:
        return RecoveredCodec::H264;
    case RecordedCoding::H265:
        return RecoveredCodec::H265;
    case RecordedCoding::Aac:
        break;
    }
    return RecoveredCodec::Aac;
}

// Looks at the H.264 lists, whose sizes AddTrack narrows to 16 bits. Empty lists pass.
bool Writable(const RecordedTrack& track)
{
    const auto fits = [](const std::vector<uint8_t>& set) { return set.size() <= LargestParameterSet; };
    return std::all_of(track.sequenceParameterSets.begin(), track.sequenceParameterSets.end(), fits) &&
           std::all_of(track.pictureParameterSets.begin(), track.pictureParameterSets.end(), fits);
}

// Whether `a` ticks of `aScale` a second come before `b` of `bScale`,
// exactly: whole seconds first, then the remainders, whose products fit.
bool Sooner(uint64_t a, uint32_t aScale, uint64_t b, uint32_t bScale)
{
    // Multiplying the full tick counts crosswise could overflow 64 bits, so whole seconds are
    // settled first. Both scales must be non-zero.
    if (a / aScale != b / bScale) {
        return a / aScale < b / bScale;
    }
    // Each remainder is below its 32-bit scale, so the products stay within 64 bits. For 1500 at
    // 1000 and 66150 at 44100, both in second 1, 500 * 44100 equals 22050 * 1000: neither is
    // sooner.
    return a % aScale * bScale < b % bScale * aScale;
}

// Which track's next sample is decoded first (the earlier track at equal
// times); none when every sample is written.
std::optional<size_t> NextTrack(const RecordedMovie& movie, const std::vector<size_t>& next,
                                const std::vector<uint64_t>& decodeTimes)
{
    std::optional<size_t> earliest;
    for (size_t t = 0; t < movie.tracks.size(); ++t) {
        // A track with no samples left drops out; its decode time would otherwise keep being
        // compared.
        if (next[t] == movie.tracks[t].samples.size()) {
            continue;
        }
        if (!earliest) {
            earliest = t;
            continue;
        }
        const size_t e = *earliest;
        // Sooner is strict, and that is what leaves a tie with the earlier track.
        if (Sooner(decodeTimes[t], movie.tracks[t].timeScale, decodeTimes[e], movie.tracks[e].timeScale)) {
            earliest = t;
        }
    }
    return earliest;
}

// Sets up the tracks with their edits, then copies samples one at a time, so memory holds a single
// sample's bytes. Each return after the file has been created closes the handle first; a new early
// return has to do the same.
RecoveryResult Write(mp4::SourceFile& source, const mp4::PartialFile& partial, const char* finishedPath,
                     bool (*stopRequested)())
{
    const RecordedMovie& movie = partial.movie;
    // The flag allows media data beyond what 32-bit sizes and offsets can reach.
    MP4FileHandle file = MP4Create(finishedPath, MP4_CREATE_64BIT_DATA);
    if (file == MP4_INVALID_FILE_HANDLE) {
        return Failure(RecoveryOutcome::WriteFailed, "the finished file cannot be created");
    }
    MP4SetTimeScale(file, movie.timeScale);
    std::vector<MP4TrackId> ids;
    for (const RecordedTrack& track : movie.tracks) {
        const MP4TrackId id = Writable(track) ? AddTrack(file, track, movie) : MP4_INVALID_TRACK_ID;
        if (id == MP4_INVALID_TRACK_ID || !AddEdits(file, id, track, movie.timeScale)) {
            CloseMp4File(file);
            return Failure(RecoveryOutcome::WriteFailed, "a track cannot be written");
        }
        // `ids`, `next` and `decodeTimes` share the index of `movie.tracks`, so an id must be
        // added for each track, in order.
        ids.push_back(id);
    }
    std::vector<size_t> next(movie.tracks.size(), 0);
    std::vector<uint64_t> decodeTimes(movie.tracks.size(), 0);
    std::vector<uint8_t> bytes;
    // Each round writes one sample, which moves one entry of `next` on, so the loop ends once all
    // tracks are used up.
    while (const std::optional<size_t> t = NextTrack(movie, next, decodeTimes)) {
        // Asked before each sample. A null `stopRequested` means that the copy cannot be stopped.
        if (stopRequested && stopRequested()) {
            CloseMp4File(file);
            return Failure(RecoveryOutcome::Stopped, "stopped");
        }
        const RecordedSample& sample = movie.tracks[*t].samples[next[*t]++];
        // Moved past this sample at once: `decodeTimes` holds the time of each track's next
        // sample, which is what NextTrack compares.
        decodeTimes[*t] += sample.duration;
        bytes.resize(sample.size);
        // A short read counts as a failure; otherwise the rest of the buffer would go out with
        // stale or zero bytes.
        if (source.ReadAt(sample.offset, bytes) != bytes.size()) {
            CloseMp4File(file);
            return Failure(RecoveryOutcome::Unreadable, "a sample cannot be read");
        }
        if (!MP4WriteSample(file, ids[*t], bytes.data(), sample.size, sample.duration,
                            static_cast<MP4Duration>(sample.compositionOffset), sample.sync)) {
            CloseMp4File(file);
            return Failure(RecoveryOutcome::WriteFailed, "a sample cannot be written");
        }
    }
    // The movie box is written during the close, so success is known only now. The early returns
    // above ignore this result because they already report a failure.
    if (!CloseMp4File(file)) {
        return Failure(RecoveryOutcome::WriteFailed, "the finished file cannot be written whole");
    }
    RecoveryResult result;
    result.outcome = RecoveryOutcome::Recovered;
    result.from = partial.fromIndex ? RecoveredFrom::Index : RecoveredFrom::Fragments;
    result.fragments = partial.fragments;
    result.cutShort = partial.cutShort;
    for (const RecordedTrack& track : movie.tracks) {
        // The duration is in seconds, from the decode end: 450000 ticks at 90000 give 5.0.
        result.tracks.push_back(
            {CodecOf(track.coding), track.samples.size(), static_cast<double>(track.decodeEnd) / track.timeScale});
    }
    return result;
}

// Opens, reads, then writes. The finished file is not created until the partial one has proved to
// hold a sample, so the refusals before that leave `finishedPath` untouched.
RecoveryResult Recover(const char* partialPath, const char* finishedPath, bool (*stopRequested)())
{
    std::string problem;
    const std::unique_ptr<mp4::SourceFile> source = mp4::OpenSourceFile(partialPath, problem);
    if (!source) {
        return Failure(RecoveryOutcome::Unreadable, "cannot be opened: " + problem);
    }
    mp4::PartialFile partial;
    switch (mp4::ReadPartialFile(*source, partial, problem)) {
    case mp4::PartialFileRead::Read:
        break;
    case mp4::PartialFileRead::Unreadable:
        return Failure(RecoveryOutcome::Unreadable, "cannot be read");
    case mp4::PartialFileRead::NotRecoverable:
        // Here `problem` holds the reason set by ReadPartialFile; the unreadable case has a fixed
        // text because it may come without one.
        return Failure(RecoveryOutcome::NotRecoverable, problem);
    }
    // One sample in one track is enough; tracks without samples are still written with their
    // configuration.
    const bool anySample = std::any_of(partial.movie.tracks.begin(), partial.movie.tracks.end(),
                                       [](const RecordedTrack& track) { return !track.samples.empty(); });
    if (!anySample) {
        return Failure(RecoveryOutcome::NothingToRecover,
                       "holds no complete sample: it was cut before its first fragment was complete");
    }
    return Write(*source, partial, finishedPath, stopRequested);
}

} // namespace

RecoveryResult RecoverMp4File(const char* partialPath, const char* finishedPath, bool (*stopRequested)())
{
    // Turns exceptions into a result, so callers have just the outcome to check. bad_alloc has to
    // be caught first, as it derives from std::exception and the general handler would take it.
    try {
        return Recover(partialPath, finishedPath, stopRequested);
    } catch (const std::bad_alloc&) {
        return Failure(RecoveryOutcome::WriteFailed, "out of memory");
    } catch (const std::exception& error) {
        return Failure(RecoveryOutcome::WriteFailed, error.what());
    }
}

} // namespace orvelle
