/*
 * Implements the MP4 library's C functions, and CloseMp4File, in memory, so that a test can read
 * back what the writer asked for. Each C function first records its name in the state shared
 * through FakeMp4::State(), so refused calls are listed too. It then resolves the handle to a
 * FakeFile and, where it takes a track id, that to a FakeTrack, and either stores its arguments
 * there or returns the failure value. A file must be created before tracks are added to it, and a
 * track before its samples or edits. Closing keeps the file's contents for the test but makes its
 * handle unusable for further calls.
 */
#include "tests/core/fake_mp4.h"

#include "mp4/checked_close.h"

namespace orvelle::test {

// The C functions below find their file and track through these.
FakeFile* FileOf(MP4FileHandle handle)
{
    // A handle is the address of an element of the files list. It is only compared, never
    // dereferenced, so a null or foreign handle simply matches nothing, and neither does a closed
    // file.
    for (FakeFile& file : FakeMp4::State().files) {
        if (&file == handle && !file.closed) {
            return &file;
        }
    }
    return nullptr;
}

FakeTrack* TrackOf(FakeFile* file, MP4TrackId id)
{
    // Ids count from 1: with two tracks, 1 and 2 are found and 3 gives null. The invalid id must
    // be refused first, since id - 1 would wrap. A null file is accepted so that the result of
    // FileOf can be passed straight in.
    if (file == nullptr || id == MP4_INVALID_TRACK_ID || id > file->tracks.size()) {
        return nullptr;
    }
    return &file->tracks[id - 1];
}

// The reference lasts only until the next track is added to the same file, because the vector may
// move its elements.
FakeTrack& AddTrack(FakeFile& file)
{
    FakeTrack& track = file.tracks.emplace_back();
    // Taken after the insertion, so the first track gets id 1, which TrackOf maps back to index 0.
    track.id = static_cast<MP4TrackId>(file.tracks.size());
    return track;
}

FakeTrack* AddVideoTrack(MP4FileHandle handle, std::uint32_t timeScale, MP4Duration sampleDuration, std::uint16_t width,
                         std::uint16_t height)
{
    FakeFile* file = FileOf(handle);
    // Checked before AddTrack, so a refused call leaves no track behind and uses up no id.
    if (file == nullptr || FakeMp4::State().failVideoTrack) {
        return nullptr;
    }
    FakeTrack& track = AddTrack(*file);
    track.video = true;
    track.timeScale = timeScale;
    track.sampleDuration = sampleDuration;
    track.width = width;
    track.height = height;
    return &track;
}

void Record(const char* call)
{
    FakeMp4::State().calls.emplace_back(call);
}

FakeMp4& FakeMp4::State()
{
    // Built on first use and the same object from then on. FakeMp4Scope assigns a fresh value over
    // it, which drops the files, so handles from before are no longer valid.
    static FakeMp4 state;
    return state;
}

const FakeTrack* FakeFile::Track(MP4TrackId id) const
{
    // Follows the id rule of TrackOf, but also works on a closed file, as it goes through no
    // handle.
    return id == MP4_INVALID_TRACK_ID || id > tracks.size() ? nullptr : &tracks[id - 1];
}

// Copies the samples in the order they were written; an id with none gives an empty list.
std::vector<FakeSample> FakeFile::SamplesOf(MP4TrackId id) const
{
    std::vector<FakeSample> found;
    for (const FakeSample& sample : samples) {
        if (sample.track == id) {
            found.push_back(sample);
        }
    }
    return found;
}

// Changes one field of an existing edit, as the setters do.
template <typename Change>
bool ChangeEdit(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, Change&& change)
{
    auto* track = TrackOf(FileOf(hFile), trackId);
    // Edit ids count from 1 as track ids do. failEdit makes the setters fail as well as
    // MP4AddTrackEdit, and the edit then keeps its old values.
    if (track == nullptr || editId == MP4_INVALID_EDIT_ID || editId > track->edits.size() ||
        FakeMp4::State().failEdit) {
        return false;
    }
    change(track->edits[editId - 1]);
    return true;
}

} // namespace orvelle::test

using orvelle::test::AddTrack;
using orvelle::test::AddVideoTrack;
using orvelle::test::Bytes;
using orvelle::test::ChangeEdit;
using orvelle::test::FakeFile;
using orvelle::test::FakeMp4;
using orvelle::test::FakeTrack;
using orvelle::test::FileOf;
using orvelle::test::Record;
using orvelle::test::TrackOf;

extern "C" {

MP4FileHandle MP4Create(const char* fileName, uint32_t flags)
{
    Record("MP4Create");
    FakeMp4& state = FakeMp4::State();
    if (state.failCreate || fileName == nullptr || fileName[0] == '\0') {
        return MP4_INVALID_FILE_HANDLE;
    }
    // Adding at the end of a deque leaves its existing elements in place, so handles given out
    // earlier survive the creation of more files.
    FakeFile& file = state.files.emplace_back();
    file.name = fileName;
    file.createFlags = flags;
    return &file;
}

bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value)
{
    Record("MP4SetTimeScale");
    FakeFile* file = FileOf(hFile);
    if (file == nullptr) {
        return false;
    }
    file->timeScale = value;
    return true;
}

MP4TrackId MP4AddH264VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint16_t width,
                                uint16_t height, uint8_t AVCProfileIndication, uint8_t profile_compat,
                                uint8_t AVCLevelIndication, uint8_t sampleLenFieldSizeMinusOne)
{
    Record("MP4AddH264VideoTrack");
    FakeTrack* made = AddVideoTrack(hFile, timeScale, sampleDuration, width, height);
    if (made == nullptr) {
        return MP4_INVALID_TRACK_ID;
    }
    FakeTrack& track = *made;
    track.profile = AVCProfileIndication;
    track.compatibility = profile_compat;
    track.level = AVCLevelIndication;
    track.lengthSizeMinusOne = sampleLenFieldSizeMinusOne;
    return track.id;
}

void MP4SetVideoProfileLevel(MP4FileHandle hFile, uint8_t value)
{
    Record("MP4SetVideoProfileLevel");
    if (FakeFile* file = FileOf(hFile)) {
        // The field is a wider signed int, so its initial -1 stays distinct from every value that
        // can be set: 0xFF is kept as 255.
        file->videoProfileLevel = value;
    }
}

void MP4AddH264SequenceParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen)
{
    Record("MP4AddH264SequenceParameterSet");
    if (auto* track = TrackOf(FileOf(hFile), trackId)) {
        // Copies the bytes, so the caller may reuse its buffer; repeated calls add further sets in
        // order.
        track->sequenceParameterSets.emplace_back(pSequence, pSequence + sequenceLen);
    }
}

void MP4AddH264PictureParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pPict, uint16_t pictLen)
{
    Record("MP4AddH264PictureParameterSet");
    if (auto* track = TrackOf(FileOf(hFile), trackId)) {
        track->pictureParameterSets.emplace_back(pPict, pPict + pictLen);
    }
}

MP4TrackId MP4AddH265VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint16_t width,
                                uint16_t height, const MP4H265Configuration* configuration,
                                uint8_t sampleLenFieldSizeMinusOne)
{
    Record("MP4AddH265VideoTrack");
    // A null configuration skips AddVideoTrack altogether, so the file gains no track.
    FakeTrack* made =
        configuration == nullptr ? nullptr : AddVideoTrack(hFile, timeScale, sampleDuration, width, height);
    if (made == nullptr) {
        return MP4_INVALID_TRACK_ID;
    }
    FakeTrack& track = *made;
    track.hevc = true;
    track.hevcConfiguration = *configuration;
    track.lengthSizeMinusOne = sampleLenFieldSizeMinusOne;
    return track.id;
}

bool MP4AddH265ParameterSet(MP4FileHandle hFile, MP4TrackId trackId, uint8_t nalUnitType, const uint8_t* pSet,
                            uint16_t setLen)
{
    Record("MP4AddH265ParameterSet");
    auto* track = TrackOf(FileOf(hFile), trackId);
    // Only a track made by MP4AddH265VideoTrack passes; an H.264 or audio track is refused.
    if (track == nullptr || !track->hevc) {
        return false;
    }
    track->hevcParameterSets.emplace_back(nalUnitType, orvelle::test::Bytes(pSet, pSet + setLen));
    return true;
}

bool MP4SetH265ParameterSetsInBand(MP4FileHandle hFile, MP4TrackId trackId)
{
    Record("MP4SetH265ParameterSetsInBand");
    auto* track = TrackOf(FileOf(hFile), trackId);
    if (track == nullptr || !track->hevc) {
        return false;
    }
    track->hevcSetsInBand = true;
    return true;
}

MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint8_t audioType)
{
    Record("MP4AddAudioTrack");
    FakeFile* file = FileOf(hFile);
    if (file == nullptr || FakeMp4::State().failAudioTrack) {
        return MP4_INVALID_TRACK_ID;
    }
    orvelle::test::FakeTrack& track = AddTrack(*file);
    track.timeScale = timeScale;
    track.sampleDuration = sampleDuration;
    track.audioType = audioType;
    return track.id;
}

void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value)
{
    Record("MP4SetAudioProfileLevel");
    if (FakeFile* file = FileOf(hFile)) {
        file->audioProfileLevel = value;
    }
}

bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig, uint32_t configSize)
{
    Record("MP4SetTrackESConfiguration");
    auto* track = TrackOf(FileOf(hFile), trackId);
    if (track == nullptr || FakeMp4::State().failDecoderConfiguration) {
        return false;
    }
    // Replaces any earlier configuration, so the last successful call wins.
    track->decoderConfiguration.assign(pConfig, pConfig + configSize);
    return true;
}

bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4Duration duration, MP4Duration renderingOffset, bool isSyncSample)
{
    Record("MP4WriteSample");
    FakeMp4& state = FakeMp4::State();
    // Runs before the file is looked up, so a hook that closes the file makes this very write
    // fail.
    if (state.duringWrite) {
        state.duringWrite();
    }
    FakeFile* file = FileOf(hFile);
    // Counts calls over all files and tracks, failed ones included. With failWriteAt at 2, the
    // third call fails and the fourth can succeed again.
    const long index = state.writesSeen++;
    if (TrackOf(file, trackId) == nullptr || index == state.failWriteAt) {
        return false;
    }
    file->samples.push_back({trackId, Bytes(pBytes, pBytes + numBytes), duration, renderingOffset, isSyncSample});
    return true;
}

MP4EditId MP4AddTrackEdit(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime,
                          MP4Duration duration, bool dwell)
{
    Record("MP4AddTrackEdit");
    FakeFile* file = FileOf(hFile);
    auto* track = TrackOf(file, trackId);
    if (track == nullptr || editId > track->edits.size() || FakeMp4::State().failEdit) {
        return MP4_INVALID_EDIT_ID;
    }
    // Must come before the insertion, while the list is still empty; later edits leave the count
    // alone.
    if (track->edits.empty()) {
        track->samplesBeforeEdits = file->samples.size();
    }
    // The invalid id appends; any other inserts before the edit that has it. With two edits,
    // appending returns 3, while passing 1 returns 1 and moves the old edits to ids 2 and 3.
    const std::size_t at = editId == MP4_INVALID_EDIT_ID ? track->edits.size() : editId - 1;
    track->edits.insert(track->edits.begin() + static_cast<std::ptrdiff_t>(at), {startTime, duration, dwell});
    return static_cast<MP4EditId>(at + 1);
}

bool MP4SetTrackEditMediaStart(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime)
{
    Record("MP4SetTrackEditMediaStart");
    return ChangeEdit(hFile, trackId, editId, [&](orvelle::test::FakeEdit& edit) { edit.mediaTime = startTime; });
}

bool MP4SetTrackEditDuration(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Duration duration)
{
    Record("MP4SetTrackEditDuration");
    return ChangeEdit(hFile, trackId, editId, [&](orvelle::test::FakeEdit& edit) { edit.duration = duration; });
}

bool MP4SetTrackEditDwell(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, bool dwell)
{
    Record("MP4SetTrackEditDwell");
    return ChangeEdit(hFile, trackId, editId, [&](orvelle::test::FakeEdit& edit) { edit.dwell = dwell; });
}

void MP4LogSetLevel(MP4LogLevel verbosity)
{
    Record("MP4LogSetLevel");
    FakeMp4::State().logLevel = verbosity;
}

void MP4Close(MP4FileHandle hFile, uint32_t flags)
{
    Record("MP4Close");
    // A second close finds no open file, so the flags of the first are kept.
    if (FakeFile* file = FileOf(hFile)) {
        file->closed = true;
        file->closeFlags = flags;
    }
}

} // extern "C"

bool orvelle::CloseMp4File(MP4FileHandle file)
{
    // Must be read before MP4Close, after which FileOf no longer finds the file.
    const bool open = FileOf(file) != nullptr;
    MP4Close(file, 0);
    // With closeLosesSamples set the file is still closed and the call recorded; only the result
    // turns false.
    return open && !FakeMp4::State().closeLosesSamples;
}
