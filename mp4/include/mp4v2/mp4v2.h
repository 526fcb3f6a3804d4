/*
 * The MP4 file writing API used by the muxer: the same C functions, types and
 * constants as libmp4v2 offers for them, so that the muxer builds against
 * either this library or an installed libmp4v2 unchanged.
 *
 * A handle that is null, closed or was never returned by MP4Create makes
 * every call answer false, MP4_INVALID_TRACK_ID or nothing. Calls on one file
 * come from one thread at a time; different files may be used in parallel.
 * Once a write to the file has failed, every later call on it fails too;
 * MP4Close still finalises what reached the disk and releases the handle.
 */
#ifndef ORVELLE_MP4V2_MP4V2_H
#define ORVELLE_MP4V2_MP4V2_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MP4V2_DEFAULT(value) = value
extern "C" {
#else
#define MP4V2_DEFAULT(value)
#endif

typedef void* MP4FileHandle;
typedef uint32_t MP4TrackId;
typedef uint64_t MP4Duration;
typedef uint64_t MP4Timestamp;
typedef uint32_t MP4EditId; /* edit ids start at 1 */

#define MP4_INVALID_FILE_HANDLE ((MP4FileHandle)NULL)
#define MP4_INVALID_TRACK_ID ((MP4TrackId)0)
#define MP4_INVALID_DURATION ((MP4Duration)-1)
#define MP4_INVALID_EDIT_ID ((MP4EditId)0)

/* MP4Create flags */
#define MP4_CREATE_64BIT_DATA 0x01

/* Object type indication of MPEG-4 audio */
#define MP4_MPEG4_AUDIO_TYPE 0x40

/* Creates the file (UTF-8 path) and writes its header; MP4_INVALID_FILE_HANDLE
 * on failure. Until MP4Close the file is a fragmented MP4 that plays up to
 * its last complete fragment (about a second of every track), should the
 * recording end without a close. MP4_CREATE_64BIT_DATA gives the media data
 * 64-bit sizes and the tracks 64-bit chunk offsets from the start; without it
 * they become 64-bit only when the data outgrows 32 bits. */
MP4FileHandle MP4Create(const char* fileName, uint32_t flags MP4V2_DEFAULT(0));

/* Sets the movie time scale (ticks per second, not 0; 1000 until set). */
bool MP4SetTimeScale(MP4FileHandle hFile, uint32_t value);

/* Adds an H.264 video track; MP4_INVALID_TRACK_ID on failure. sampleDuration
 * is used for samples written with MP4_INVALID_DURATION (pass
 * MP4_INVALID_DURATION when every sample gives its own). The profile bytes go
 * to avcC as given; sampleLenFieldSizeMinusOne is 0, 1 or 3. */
MP4TrackId MP4AddH264VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint16_t width,
                                uint16_t height, uint8_t AVCProfileIndication, uint8_t profile_compat,
                                uint8_t AVCLevelIndication, uint8_t sampleLenFieldSizeMinusOne);

/* Sets the visual profile level of the initial object descriptor. */
void MP4SetVideoProfileLevel(MP4FileHandle hFile, uint8_t value);

/* Adds a sequence parameter set (without start code) to the track's avcC;
 * a set identical to one already there is ignored. */
void MP4AddH264SequenceParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pSequence,
                                    uint16_t sequenceLen);

/* Adds a picture parameter set (without start code) to the track's avcC;
 * a set identical to one already there is ignored. */
void MP4AddH264PictureParameterSet(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pPict, uint16_t pictLen);

/* Adds an audio track whose samples last sampleDuration unless they say
 * otherwise; MP4_INVALID_TRACK_ID on failure. */
MP4TrackId MP4AddAudioTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration,
                            uint8_t audioType MP4V2_DEFAULT(MP4_MPEG4_AUDIO_TYPE));

/* Sets the audio profile level of the initial object descriptor. */
void MP4SetAudioProfileLevel(MP4FileHandle hFile, uint8_t value);

/* Sets the decoder specific information of an audio track's elementary
 * stream (for AAC its AudioSpecificConfig). */
bool MP4SetTrackESConfiguration(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pConfig, uint32_t configSize);

/* Appends one sample to the track; false when it cannot be written. A
 * duration of MP4_INVALID_DURATION means the track's fixed duration; durations
 * must fit in 32 bits. The rendering offset (composition minus decoding time)
 * may be negative, passed as a two's complement 64-bit value: it must fit in
 * 32 bits unsigned, or signed once one offset of the track is negative. */
bool MP4WriteSample(MP4FileHandle hFile, MP4TrackId trackId, const uint8_t* pBytes, uint32_t numBytes,
                    MP4Duration duration MP4V2_DEFAULT(MP4_INVALID_DURATION),
                    MP4Duration renderingOffset MP4V2_DEFAULT(0), bool isSyncSample MP4V2_DEFAULT(true));

/* Adds an edit to the track's edit list: before the edit editId, or at the
 * end for MP4_INVALID_EDIT_ID. startTime is the media time where the edit
 * begins, in the track's time scale, or (MP4Timestamp)-1 for an empty edit;
 * duration is the edit's length in the movie's time scale; dwell holds the
 * picture at startTime for the whole edit (media rate 0) instead of playing
 * at rate 1. Once a track has edits, its duration and the movie's follow
 * them. Returns the new edit's id, MP4_INVALID_EDIT_ID on failure. */
MP4EditId MP4AddTrackEdit(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime,
                          MP4Duration duration, bool dwell);

/* Change one field of an existing edit; false when there is no such edit or
 * the value cannot be stored. */
bool MP4SetTrackEditMediaStart(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime);
bool MP4SetTrackEditDuration(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, MP4Duration duration);
bool MP4SetTrackEditDwell(MP4FileHandle hFile, MP4TrackId trackId, MP4EditId editId, bool dwell);

/* Writes the movie header, finishes the file in place as a regular MP4 and
 * releases the handle. When the disk cannot hold what is left to write, the
 * last samples are given back until it fits, so a full disk costs the end of
 * a recording, not all of it. */
void MP4Close(MP4FileHandle hFile, uint32_t flags MP4V2_DEFAULT(0));

typedef enum {
    MP4_LOG_NONE = 0,
    MP4_LOG_ERROR,
    MP4_LOG_WARNING,
    MP4_LOG_INFO,
    MP4_LOG_VERBOSE1,
    MP4_LOG_VERBOSE2,
    MP4_LOG_VERBOSE3,
    MP4_LOG_VERBOSE4
} MP4LogLevel;

/* Sets how much the library reports on standard error. This library reports
 * nothing at any level; the call exists so that a caller can quieten an
 * installed libmp4v2 with the same code. */
void MP4LogSetLevel(MP4LogLevel verbosity);

#ifdef __cplusplus
}
#endif

#undef MP4V2_DEFAULT

#endif
