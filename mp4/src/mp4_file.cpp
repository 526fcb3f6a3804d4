#include "mp4/src/mp4_file.h"

#include "mp4/src/boxes.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace orvelle::mp4 {
namespace {

constexpr uint64_t SecondsFrom1904To1970 = 2082844800;
constexpr size_t MaximumSequenceParameterSets = 31; // a 5-bit count in avcC
constexpr size_t MaximumPictureParameterSets = 255;
// Far beyond any real decoder configuration, and well inside what a
// descriptor's 28-bit size can say.
constexpr size_t MaximumDecoderSpecificInfo = size_t{1} << 20;
// Given back beyond the index's own size, so that file system blocks cut
// off by the truncation do not leave the index a little short.
constexpr uint64_t GiveBackSlack = 64 * 1024;

// Seconds since 1970 for the file's times: SOURCE_DATE_EPOCH when it holds
// a plain decimal count, so that the same calls give the same bytes; the
// current time otherwise.
uint64_t SecondsSince1970()
{
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        const char* end = epoch + std::strlen(epoch);
        uint64_t seconds = 0;
        const auto [stop, error] = std::from_chars(epoch, end, seconds);
        if (error == std::errc() && stop == end && end != epoch && seconds <= UINT64_MAX - SecondsFrom1904To1970) {
            return seconds;
        }
    }
    return static_cast<uint64_t>(std::time(nullptr));
}

// An edit's media time: a time the track can reach, or the empty edit's -1.
bool ValidMediaTime(MP4Timestamp startTime)
{
    return startTime == Edit::Empty || startTime <= INT64_MAX;
}

bool ValidLengthSize(uint8_t minusOne)
{
    return minusOne == 0 || minusOne == 1 || minusOne == 3;
}

// Keeps the first of identical parameter sets, in the order they came.
void AddDistinct(std::vector<std::vector<uint8_t>>& sets, std::span<const uint8_t> set, size_t limit)
{
    if (set.empty() || sets.size() >= limit) {
        return;
    }
    const bool known = std::any_of(sets.begin(), sets.end(), [&](const std::vector<uint8_t>& existing) {
        return std::equal(existing.begin(), existing.end(), set.begin(), set.end());
    });
    if (!known) {
        sets.emplace_back(set.begin(), set.end());
    }
}

} // namespace

std::unique_ptr<Mp4File> Mp4File::Create(const char* utf8Path, uint32_t flags)
{
    // Made before the output, so that no memory failure leaves an empty file.
    std::unique_ptr<Mp4File> file(new (std::nothrow) Mp4File());
    if (!file) {
        return nullptr;
    }
    file->file = OutputFile::Create(utf8Path);
    if (!file->file) {
        return nullptr;
    }
    file->movie.largeOffsets = (flags & MP4_CREATE_64BIT_DATA) != 0;
    file->movie.creationTime = SecondsSince1970() + SecondsFrom1904To1970;
    if (!file->WriteFileHeader()) {
        return nullptr;
    }
    return file;
}

bool Mp4File::WriteFileHeader()
{
    BoxWriter header;
    WriteFtyp(header);
    WriteMdatHeader(header, 0, movie.largeOffsets);
    return file->Append(header.Written());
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
    if (movie.tracks.size() >= ChunkRun::MaximumTracks) {
        return MP4_INVALID_TRACK_ID;
    }
    track->id = static_cast<uint32_t>(movie.tracks.size() + 1);
    const MP4TrackId id = track->id;
    movie.tracks.push_back(std::move(track));
    return id;
}

MP4TrackId Mp4File::AddH264VideoTrack(uint32_t timeScale, MP4Duration sampleDuration, uint16_t width, uint16_t height,
                                      uint8_t profile, uint8_t compatibility, uint8_t level, uint8_t lengthSizeMinusOne)
{
    if (failed || timeScale == 0 || !ValidLengthSize(lengthSizeMinusOne)) {
        return MP4_INVALID_TRACK_ID;
    }
    std::unique_ptr<Track> track(new (std::nothrow) Track());
    if (!track) {
        return MP4_INVALID_TRACK_ID;
    }
    track->kind = TrackKind::Video;
    track->timeScale = timeScale;
    track->fixedSampleDuration = sampleDuration;
    track->width = width;
    track->height = height;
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
    track->audio.decoderSpecificInfo.assign(config.begin(), config.end());
    return true;
}

bool Mp4File::RecordChunk(size_t trackIndex)
{
    SegmentedArray<ChunkRun>& chunks = movie.chunks;
    if (!chunks.Empty() && chunks.Back().TrackIndex() == trackIndex &&
        chunks.Back().Samples() < ChunkRun::MaximumSamples) {
        chunks.Back().SetSamples(chunks.Back().Samples() + 1);
        return true;
    }
    if (!chunks.Reserve(chunks.Size() + 1)) {
        return false;
    }
    chunks.PushBack(ChunkRun(trackIndex, 1));
    return true;
}

void Mp4File::ForgetLastSample()
{
    ChunkRun& last = movie.chunks.Back();
    movie.tracks[last.TrackIndex()]->samples.RemoveLast();
    if (last.Samples() == 1) {
        movie.chunks.PopBack();
    } else {
        last.SetSamples(last.Samples() - 1);
    }
}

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
    // The index entry first: a sample whose bytes are in the file must be in
    // the tables, or every later offset would be wrong. A negative offset
    // comes in two's complement.
    if (!track->samples.Append(static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(sampleDuration),
                               static_cast<int64_t>(renderingOffset), sync)) {
        return false;
    }
    if (!RecordChunk(trackId - 1)) {
        track->samples.RemoveLast();
        return false;
    }
    if (!file->Append(bytes)) {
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
    return &track->edits[editId - 1];
}

MP4EditId Mp4File::AddEdit(MP4TrackId trackId, MP4EditId before, MP4Timestamp startTime, MP4Duration duration,
                           bool dwell)
{
    Track* track = failed ? nullptr : FindTrack(trackId);
    if (!track || !ValidMediaTime(startTime) || track->edits.size() >= UINT32_MAX - 1) {
        return MP4_INVALID_EDIT_ID;
    }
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

uint64_t Mp4File::MediaDataBytes() const
{
    uint64_t total = 0;
    for (const auto& track : movie.tracks) {
        total += track->samples.TotalBytes();
    }
    return total;
}

size_t Mp4File::SampleCount() const
{
    size_t count = 0;
    for (const auto& track : movie.tracks) {
        count += track->samples.Count();
    }
    return count;
}

bool Mp4File::TryWriteIndex(uint64_t& indexSize)
{
    const uint64_t dataBytes = MediaDataBytes();
    if (!file->TruncateTo(MediaDataStart + dataBytes)) {
        // Only the file's own header can be missing here; start it again.
        if (dataBytes != 0 || !file->TruncateTo(0) || !WriteFileHeader()) {
            return false;
        }
    }
    try {
        BoxWriter header;
        WriteMdatHeader(header, dataBytes, movie.largeOffsets || 8 + dataBytes > UINT32_MAX);
        BoxWriter moov;
        WriteMoov(moov, movie);
        indexSize = moov.Size();
        return file->WriteAt(MediaDataHeaderOffset, header.Written()) && file->Append(moov.Written()) && file->Flush();
    } catch (const std::bad_alloc&) {
        return false; // a shorter index needs less memory too
    }
}

bool Mp4File::Close()
{
    const size_t accepted = SampleCount();
    if (failed || !file->Flush()) {
        // Keep only the samples whose bytes all reached the file.
        while (SampleCount() > 0 && MediaDataStart + MediaDataBytes() > file->WrittenEnd()) {
            ForgetLastSample();
        }
    }
    uint64_t giveBack = 0;
    uint64_t indexSize = 0;
    bool indexed = false;
    while (!(indexed = TryWriteIndex(indexSize)) && SampleCount() > 0) {
        giveBack = std::max(giveBack * 2, indexSize + GiveBackSlack);
        for (uint64_t freed = 0; freed < giveBack && SampleCount() > 0;) {
            const ChunkRun last = movie.chunks.Back();
            freed += movie.tracks[last.TrackIndex()]->samples.Sizes().Back();
            ForgetLastSample();
        }
    }
    const bool closed = file->Close();
    return closed && indexed && SampleCount() == accepted;
}

} // namespace orvelle::mp4
