/*
 * Holds the calls that build a recording: it creates the file, adds tracks and their decoder
 * configuration, takes samples and edits the edit list. Both Create overloads go through Allocate
 * and then Start, which opens the output and writes the file header before a track can be added.
 * The setters only change the movie model in memory. WriteSample is where media flows: it ends and
 * begins fragments as decode times advance, and keeps the sample tables, the write order and the
 * open fragment in step. An I/O failure there sets a flag that the calls check first.
 */
#include "mp4/src/mp4_file.h"

#include "mp4/src/boxes.h"
#include "mp4/src/parameter_set_list.h"
#include "mp4/src/room_plan.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace orvelle::mp4 {
namespace {

// 66 years with 17 leap days are 24107 days of 86400 seconds.
constexpr uint64_t SecondsFrom1904To1970 = 2082844800;
constexpr size_t MaximumSequenceParameterSets = 31; // a 5-bit count in avcC
// The count of picture parameter sets in avcC has 8 bits.
constexpr size_t MaximumPictureParameterSets = 255;
// Far beyond any real decoder configuration, and well inside what a
// descriptor's 28-bit size can say.
constexpr size_t MaximumDecoderSpecificInfo = size_t{1} << 20;

// Seconds since 1970 for the file's times: SOURCE_DATE_EPOCH when it holds
// a plain decimal count, so that the same calls give the same bytes; the
// current time otherwise.
uint64_t SecondsSince1970()
{
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        const char* end = epoch + std::strlen(epoch);
        uint64_t seconds = 0;
        const auto [stop, error] = std::from_chars(epoch, end, seconds);
        // The whole string must be digits: "12x" stops early, and a sign or a leading space fails
        // to parse. The upper bound keeps the constructor's addition of the 1904 offset from
        // wrapping.
        if (error == std::errc() && stop == end && end != epoch && seconds <= UINT64_MAX - SecondsFrom1904To1970) {
            return seconds;
        }
    }
    return static_cast<uint64_t>(std::time(nullptr));
}

// An edit's media time: a time the track can reach, or the empty edit's -1.
bool ValidMediaTime(MP4Timestamp startTime)
{
    // The empty edit's -1 is the largest unsigned value, so it needs its own test. Other values
    // above INT64_MAX would turn negative in the signed media time of an edit list.
    return startTime == Edit::Empty || startTime <= INT64_MAX;
}

bool ValidLengthSize(uint8_t minusOne)
{
    // Length prefixes have 1, 2 or 4 bytes; the value 2, for 3 bytes, is not allowed in avcC.
    return minusOne == 0 || minusOne == 1 || minusOne == 3;
}

} // namespace

Mp4File::Mp4File(uint32_t flags, ClockReading now) : now(now)
{
    movie.largeOffsets = (flags & MP4_CREATE_64BIT_DATA) != 0;
    movie.creationTime = SecondsSince1970() + SecondsFrom1904To1970;
}

std::unique_ptr<Mp4File> Mp4File::Allocate(uint32_t flags, ClockReading now)
{
    // The constructor is private, so std::make_unique cannot reach it; the nothrow form turns a
    // lack of memory into null.
    std::unique_ptr<Mp4File> file(new (std::nothrow) Mp4File(flags, now));
    if (!file) {
        return nullptr;
    }
    file->file = OutputFile::Allocate();
    return file->file ? std::move(file) : nullptr;
}

std::unique_ptr<Mp4File> Mp4File::Create(const char* utf8Path, uint32_t flags)
{
    // Everything that can run out of memory comes before the file is made,
    // so that no memory failure leaves an empty file.
    std::unique_ptr<Mp4File> file = Allocate(flags, Clock::now);
    if (!file) {
        return nullptr;
    }
    std::unique_ptr<FileDevice> device = CreateFileDevice(utf8Path);
    return device && file->Start(std::move(device)) ? std::move(file) : nullptr;
}

std::unique_ptr<Mp4File> Mp4File::Create(std::unique_ptr<FileDevice> device, uint32_t flags, ClockReading now)
{
    std::unique_ptr<Mp4File> file = Allocate(flags, now);
    return file && file->Start(std::move(device)) ? std::move(file) : nullptr;
}

bool Mp4File::Start(std::unique_ptr<FileDevice> device)
{
    // The output must be open before WriteFileHeader appends to it. Both pacing times start from
    // one clock reading.
    file->Open(std::move(device));
    lastSync = now();
    lastCompletion = lastSync;
    return WriteFileHeader();
}

bool Mp4File::WriteFileHeader()
{
    scratch.Clear();
    WriteFtyp(scratch);
    return file->Append(scratch.Written());
}

bool Mp4File::SetTimeScale(uint32_t value)
{
    if (failed || value == 0) {
        return false;
    }
    movie.timeScale = value;
    return true;
}

MP4TrackId Mp4File::AddTrack(std::unique_ptr<Track> track)
{
    if (movie.tracks.size() >= MaximumTracks) {
        return MP4_INVALID_TRACK_ID;
    }
    // Ids are positions plus one, and tracks are never removed, so an id stays valid for the life
    // of the file and FindTrack needs no search.
    track->id = static_cast<uint32_t>(movie.tracks.size() + 1);
    const MP4TrackId id = track->id;
    movie.tracks.push_back(std::move(track));
    return id;
}

std::unique_ptr<Track> Mp4File::NewVideoTrack(VideoCoding coding, uint32_t timeScale, MP4Duration sampleDuration,
                                              uint16_t width, uint16_t height, uint8_t lengthSizeMinusOne)
{
    if (failed || timeScale == 0 || !ValidLengthSize(lengthSizeMinusOne)) {
        return nullptr;
    }
    std::unique_ptr<Track> track(new (std::nothrow) Track());
    if (!track) {
        return nullptr;
    }
    track->kind = TrackKind::Video;
    track->coding = coding;
    track->timeScale = timeScale;
    // Not checked here: WriteSample refuses a duration above 32 bits. With MP4_INVALID_DURATION as
    // the default, each sample must therefore bring its own.
    track->fixedSampleDuration = sampleDuration;
    track->width = width;
    track->height = height;
    return track;
}

MP4TrackId Mp4File::AddH264VideoTrack(uint32_t timeScale, MP4Duration sampleDuration, uint16_t width, uint16_t height,
                                      uint8_t profile, uint8_t compatibility, uint8_t level, uint8_t lengthSizeMinusOne)
{
    std::unique_ptr<Track> track =
        NewVideoTrack(VideoCoding::Avc, timeScale, sampleDuration, width, height, lengthSizeMinusOne);
    if (!track) {
        return MP4_INVALID_TRACK_ID;
    }
    track->avc.profile = profile;
    track->avc.compatibility = compatibility;
    track->avc.level = level;
    track->avc.lengthSizeMinusOne = lengthSizeMinusOne;
    return AddTrack(std::move(track));
}

MP4TrackId Mp4File::AddAudioTrack(uint32_t timeScale, MP4Duration sampleDuration, uint8_t audioType)
{
    if (failed || timeScale == 0) {
        return MP4_INVALID_TRACK_ID;
    }
    std::unique_ptr<Track> track(new (std::nothrow) Track());
    if (!track) {
        return MP4_INVALID_TRACK_ID;
    }
    track->kind = TrackKind::Audio;
    track->timeScale = timeScale;
    track->fixedSampleDuration = sampleDuration;
    track->audio.objectType = audioType;
    return AddTrack(std::move(track));
}

void Mp4File::SetVideoProfileLevel(uint8_t value)
{
    if (!failed) {
        movie.visualProfileLevel = value;
    }
}

void Mp4File::SetAudioProfileLevel(uint8_t value)
{
    if (!failed) {
        movie.audioProfileLevel = value;
    }
}

Track* Mp4File::FindTrack(MP4TrackId trackId)
{
    // The invalid id is tested first because it is 0, and subtracting one from it would wrap.
    return trackId == MP4_INVALID_TRACK_ID || trackId > movie.tracks.size() ? nullptr : movie.tracks[trackId - 1].get();
}

Track* Mp4File::FindTrack(MP4TrackId trackId, TrackKind kind)
{
    Track* track = FindTrack(trackId);
    return track && track->kind == kind ? track : nullptr;
}

void Mp4File::AddSequenceParameterSet(MP4TrackId trackId, std::span<const uint8_t> set)
{
    if (Track* track = failed ? nullptr : FindTrack(trackId, TrackKind::Video)) {
        AddDistinct(track->avc.sequenceParameterSets, set, MaximumSequenceParameterSets);
    }
}

void Mp4File::AddPictureParameterSet(MP4TrackId trackId, std::span<const uint8_t> set)
{
    if (Track* track = failed ? nullptr : FindTrack(trackId, TrackKind::Video)) {
        AddDistinct(track->avc.pictureParameterSets, set, MaximumPictureParameterSets);
    }
}

bool Mp4File::SetEsConfiguration(MP4TrackId trackId, std::span<const uint8_t> config)
{
    Track* track = failed ? nullptr : FindTrack(trackId, TrackKind::Audio);
    if (!track || config.size() > MaximumDecoderSpecificInfo) {
        return false;
    }
    // A later call replaces the configuration rather than adding to it.
    track->audio.decoderSpecificInfo.assign(config.begin(), config.end());
    return true;
}

// Returns false in two ways. A refused argument or a lack of memory for the tables leaves the file
// usable, while a failed fragment step or append sets `failed` and leaves Close to recover what it
// can.
bool Mp4File::WriteSample(MP4TrackId trackId, std::span<const uint8_t> bytes, MP4Duration duration,
                          MP4Duration renderingOffset, bool sync)
{
    if (failed) {
        return false;
    }
    Track* track = FindTrack(trackId);
    const MP4Duration sampleDuration =
        duration == MP4_INVALID_DURATION && track ? track->fixedSampleDuration : duration;
    if (!track || sampleDuration > UINT32_MAX) {
        return false;
    }
    const size_t index = trackId - 1;
    // The sum of the durations so far is this sample's decode time. At a time scale of 90000 with
    // 3000 per sample, the 31st sample starts at 90000, which EndsBefore gets as second 1.
    const uint64_t decodeTime = track->samples.TotalDuration();
    const auto size = static_cast<uint32_t>(bytes.size());
    // A negative offset comes in two's complement.
    const TrunEntry entry{static_cast<uint32_t>(sampleDuration), size, sync, static_cast<int64_t>(renderingOffset)};
    if (fragment.IsOpen()) {
        const FragmentEnd end =
            fragment.EndsBefore(index, decodeTime / track->timeScale, entry, fragment.StreamedTrack() == index);
        if (end != FragmentEnd::NotYet) {
            // The room for the next fragment is planned from the one now ending, so this comes
            // before EndFragment.
            plannedRoom = NextRoom(movie, fragment, end, FragmentSeconds);
            if (!EndFragment()) {
                failed = true;
                return false;
            }
        }
    }
    if (!fragment.IsOpen() && !BeginFragment(index)) {
        failed = true;
        return false;
    }
    // Asked again, since BeginFragment may just have started a new fragment.
    const bool streamed = fragment.StreamedTrack() == index;
    // The index entry first: a sample whose bytes are in the file must be in
    // the tables, or the chunks would hold the wrong samples.
    if (!track->samples.Append(size, entry.duration, entry.compositionOffset, sync)) {
        return false;
    }
    // Reserving first means the PushBack below cannot run out of memory once the fragment has
    // taken the sample. If either step fails, the table entry made above is taken back.
    if (!movie.writeOrder.Reserve(movie.writeOrder.Size() + 1) ||
        !fragment.Add(index, entry, decodeTime, streamed, bytes)) {
        track->samples.RemoveLast();
        return false;
    }
    // One byte per sample, so MaximumTracks must not exceed 256. The entry must precede the
    // append, because ForgetLastSample finds the track to undo through it.
    movie.writeOrder.PushBack(static_cast<uint8_t>(index));
    // Only the streamed track's bytes go to the file here; those of other tracks were handed to
    // the fragment in Add.
    if (streamed && !file->Append(bytes)) {
        ForgetLastSample();
        failed = true;
        return false;
    }
    return true;
}

Edit* Mp4File::FindEdit(MP4TrackId trackId, MP4EditId editId)
{
    Track* track = failed ? nullptr : FindTrack(trackId);
    if (!track || editId == MP4_INVALID_EDIT_ID || editId > track->edits.size()) {
        return nullptr;
    }
    // The pointer is good only until the next AddEdit, whose insert can move the edits.
    return &track->edits[editId - 1];
}

MP4EditId Mp4File::AddEdit(MP4TrackId trackId, MP4EditId before, MP4Timestamp startTime, MP4Duration duration,
                           bool dwell)
{
    Track* track = failed ? nullptr : FindTrack(trackId);
    // The limit on the count keeps the new edit's id within 32 bits.
    if (!track || !ValidMediaTime(startTime) || track->edits.size() >= UINT32_MAX - 1) {
        return MP4_INVALID_EDIT_ID;
    }
    // With three edits, `before` 2 gives position 1: the new edit gets id 2 and the old 2 and 3
    // become 3 and 4. The invalid id appends, as does 4, while 5 is refused below.
    const size_t position = before == MP4_INVALID_EDIT_ID ? track->edits.size() : before - 1;
    if (position > track->edits.size()) {
        return MP4_INVALID_EDIT_ID;
    }
    track->edits.insert(track->edits.begin() + static_cast<std::ptrdiff_t>(position), Edit{startTime, duration, dwell});
    return static_cast<MP4EditId>(position + 1);
}

bool Mp4File::SetEditMediaStart(MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime)
{
    Edit* edit = FindEdit(trackId, editId);
    if (!edit || !ValidMediaTime(startTime)) {
        return false;
    }
    edit->mediaTime = startTime;
    return true;
}

bool Mp4File::SetEditDuration(MP4TrackId trackId, MP4EditId editId, MP4Duration duration)
{
    Edit* edit = FindEdit(trackId, editId);
    if (!edit) {
        return false;
    }
    edit->segmentDuration = duration;
    return true;
}

bool Mp4File::SetEditDwell(MP4TrackId trackId, MP4EditId editId, bool dwell)
{
    Edit* edit = FindEdit(trackId, editId);
    if (!edit) {
        return false;
    }
    edit->dwell = dwell;
    return true;
}

} // namespace orvelle::mp4
