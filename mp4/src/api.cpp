// The C entry points: find the file behind the handle, check the pointers,
// and keep every C++ exception inside.
#include "mp4/checked_close.h"
#include "mp4/src/api_calls.h"

#include <mp4v2/mp4v2.h>

#include <exception>
#include <span>

using orvelle::mp4::Mp4File;
using orvelle::mp4::ToSpan;
using orvelle::mp4::WithFile;

extern "C" {

// On success the registry takes ownership of the file and the caller holds only a handle, to be
// given back through MP4Close or CloseMp4File. A null from Create and an exception on the way both
// come out as the invalid handle, so the caller cannot tell them apart.
MP4FileHandle MP4Create(const char* fileName, uint32_t flags)
{
    if (!fileName || fileName[0] == '\0') {
        return MP4_INVALID_FILE_HANDLE;
    }
    try {
        std::unique_ptr<Mp4File> file = Mp4File::Create(fileName, flags);
        return file ? orvelle::mp4::RegisterFile(std::move(file)) : MP4_INVALID_FILE_HANDLE;
    } catch (const std::exception&) {
        return MP4_INVALID_FILE_HANDLE;
    }
}

// False covers three cases: no file behind the handle, an exception during the call, and
// SetTimeScale's own refusal. The other entry points that return bool through WithFile share this.
bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value)
{
    return WithFile(hFile, false, [&](Mp4File& file) { return file.SetTimeScale(value); });
}

MP4TrackId MP4AddH264VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint16_t width,
                                uint16_t height, uint8_t AVCProfileIndication, uint8_t profile_compat,
                                uint8_t AVCLevelIndication, uint8_t sampleLenFieldSizeMinusOne)
{
    // Capturing by reference is fine here and below, because WithFile runs the lambda before it
    // returns and keeps nothing of it.
    return WithFile(hFile, MP4_INVALID_TRACK_ID, [&](Mp4File& file) {
        return file.AddH264VideoTrack(timeScale, sampleDuration, width, height, AVCProfileIndication, profile_compat,
                                      AVCLevelIndication, sampleLenFieldSizeMinusOne);
    });
}

// Uses the WithFile overload without a failure value: an unknown handle or an exception leaves the
// caller with no sign that nothing was set.
void MP4SetVideoProfileLevel(MP4FileHandle hFile, uint8_t value)
{
    WithFile(hFile, [&](Mp4File& file) { file.SetVideoProfileLevel(value); });
}

void MP4AddH264SequenceParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen)
{
    std::span<const uint8_t> set;
    // A null pointer with a length of 0 passes as an empty set and still reaches the file; a null
    // pointer with a length of, say, 12 ends the call here, silently.
    if (ToSpan(pSequence, sequenceLen, set)) {
        WithFile(hFile, [&](Mp4File& file) { file.AddSequenceParameterSet(trackId, set); });
    }
}

void MP4AddH264PictureParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pPict, uint16_t pictLen)
{
    std::span<const uint8_t> set;
    if (ToSpan(pPict, pictLen, set)) {
        WithFile(hFile, [&](Mp4File& file) { file.AddPictureParameterSet(trackId, set); });
    }
}

MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint8_t audioType)
{
    return WithFile(hFile, MP4_INVALID_TRACK_ID,
                    [&](Mp4File& file) { return file.AddAudioTrack(timeScale, sampleDuration, audioType); });
}

void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value)
{
    WithFile(hFile, [&](Mp4File& file) { file.SetAudioProfileLevel(value); });
}

bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig, uint32_t configSize)
{
    std::span<const uint8_t> config;
    // The bytes are checked first, and the && skips the handle lookup when they fail. The span
    // only points at the caller's memory, so that memory must stay valid for the whole call.
    return ToSpan(pConfig, configSize, config) &&
           WithFile(hFile, false, [&](Mp4File& file) { return file.SetEsConfiguration(trackId, config); });
}

// An empty sample, numBytes 0 with or without a pointer, is passed on to WriteSample rather than
// turned away here.
bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4Duration duration, MP4Duration renderingOffset, bool isSyncSample)
{
    std::span<const uint8_t> bytes;
    return ToSpan(pBytes, numBytes, bytes) && WithFile(hFile, false, [&](Mp4File& file) {
               return file.WriteSample(trackId, bytes, duration, renderingOffset, isSyncSample);
           });
}

// The edit functions forward the track and edit ids as given; whether they name an existing edit
// is for Mp4File to decide, and its answer is returned unchanged.
MP4EditId MP4AddTrackEdit(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime,
                          MP4Duration duration, bool dwell)
{
    return WithFile(hFile, MP4_INVALID_EDIT_ID,
                    [&](Mp4File& file) { return file.AddEdit(trackId, editId, startTime, duration, dwell); });
}

bool MP4SetTrackEditMediaStart(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime)
{
    return WithFile(hFile, false, [&](Mp4File& file) { return file.SetEditMediaStart(trackId, editId, startTime); });
}

bool MP4SetTrackEditDuration(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Duration duration)
{
    return WithFile(hFile, false, [&](Mp4File& file) { return file.SetEditDuration(trackId, editId, duration); });
}

bool MP4SetTrackEditDwell(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, bool dwell)
{
    return WithFile(hFile, false, [&](Mp4File& file) { return file.SetEditDwell(trackId, editId, dwell); });
}

void MP4LogSetLevel(MP4LogLevel /*verbosity*/)
{
    // Nothing to set: this library reports through its results alone.
}

void MP4Close(MP4FileHandle hFile, uint32_t /*flags*/)
{
    // The result of closing is dropped because this signature has no room for it; a caller that
    // needs to know whether the file was completed calls CloseMp4File directly.
    orvelle::CloseMp4File(hFile);
}

} // extern "C"

bool orvelle::CloseMp4File(MP4FileHandle file)
{
    try {
        // Ownership leaves the registry before Close runs, so the local pointer destroys the file
        // at the end of this block, whether Close returns true, returns false or throws.
        std::unique_ptr<Mp4File> open = orvelle::mp4::UnregisterFile(file);
        // A handle with no file behind it gives false, just like a failed close.
        return open && open->Close();
    } catch (const std::exception&) {
        return false; // the file is released all the same
    }
}
