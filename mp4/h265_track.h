/*
 * HEVC video tracks: the MP4 library's own calls, beside the mp4v2 API of
 * <mp4v2/mp4v2.h>, which has none for HEVC. Plain C, usable from C and C++
 * alike, on the handles and track ids of that API and under its rules (a bad
 * handle or track answers false or MP4_INVALID_TRACK_ID; once a write has
 * failed every call fails).
 *
 * Only the bundled library has these calls. An installed libmp4v2 does not:
 * a build against one leaves HEVC out (the muxer refuses HEVC streams there).
 *
 * A track is made in three steps: MP4AddH265VideoTrack with the decoder
 * configuration's fields, which the caller reads from the stream's parameter
 * sets (ISO/IEC 14496-15, HEVCDecoderConfigurationRecord); then its video,
 * sequence and picture parameter sets, each with its NAL unit type; then its
 * samples through MP4WriteSample, each an access unit of length-prefixed NAL
 * units. The sample entry is 'hvc1', the decoder configuration 'hvcC' with
 * the parameter sets in arrays by type, marked complete. When the stream's
 * samples carry parameter sets of their own as well,
 * MP4SetH265ParameterSetsInBand makes the entry 'hev1' and the arrays not
 * complete, as readers then need to know.
 */
#ifndef ORVELLE_MP4_H265_TRACK_H
#define ORVELLE_MP4_H265_TRACK_H

#include <mp4v2/mp4v2.h>

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NAL unit types of HEVC's parameter sets, as MP4AddH265ParameterSet takes them. */
#define MP4_H265_NAL_VPS 32
#define MP4_H265_NAL_SPS 33
#define MP4_H265_NAL_PPS 34

/* The fields of the decoder configuration record that its arrays of NAL
 * units do not carry, with the names and ranges the record gives them: the
 * general profile, tier and level of the SPS's profile_tier_level(), its
 * chroma format and bit depths, and what the stream says of its frame rate,
 * temporal layers and parallelism (0 where it says nothing). */
typedef struct MP4H265Configuration {
    uint8_t generalProfileSpace;               /* 0 to 3 */
    uint8_t generalTierFlag;                   /* 0 or 1 */
    uint8_t generalProfileIdc;                 /* 0 to 31 */
    uint32_t generalProfileCompatibilityFlags; /* flag 0 the most significant bit */
    uint64_t generalConstraintIndicatorFlags;  /* 48 bits, in the order coded */
    uint8_t generalLevelIdc;
    uint16_t minSpatialSegmentationIdc; /* below 4096 */
    uint8_t parallelismType;            /* 0 to 3 */
    uint8_t chromaFormatIdc;            /* 0 to 3 */
    uint8_t bitDepthLumaMinus8;         /* 0 to 7 */
    uint8_t bitDepthChromaMinus8;       /* 0 to 7 */
    uint16_t avgFrameRate;              /* frames in 256 seconds */
    uint8_t constantFrameRate;          /* 0 to 2 */
    uint8_t numTemporalLayers;          /* 0 to 7 */
    uint8_t temporalIdNested;           /* 0 or 1 */
} MP4H265Configuration;

/* Adds an HEVC video track; MP4_INVALID_TRACK_ID on failure or when a field
 * of the configuration lies outside its range. sampleDuration and
 * sampleLenFieldSizeMinusOne (0, 1 or 3) are as for MP4AddH264VideoTrack. */
MP4TrackId MP4AddH265VideoTrack(MP4FileHandle hFile, uint32_t timeScale, MP4Duration sampleDuration, uint16_t width,
                                uint16_t height, const MP4H265Configuration* configuration,
                                uint8_t sampleLenFieldSizeMinusOne);

/* Adds a parameter set NAL unit (two-byte header onwards, no start code) to
 * the array of its type in the track's hvcC: nalUnitType is MP4_H265_NAL_VPS,
 * _SPS or _PPS and must be the type the unit's header gives. A set identical
 * to one already there is taken and ignored. False when the track is not an
 * HEVC track, the type is not one of these or differs from the unit's, or
 * the array is full (16 video or sequence, 64 picture parameter sets). */
bool MP4AddH265ParameterSet(MP4FileHandle hFile, MP4TrackId trackId, uint8_t nalUnitType, const uint8_t* pSet,
                            uint16_t setLen);

/* The track's samples carry parameter sets too (a set that changed during
 * the recording): its sample entry becomes 'hev1'. False when the track is
 * not an HEVC track. */
bool MP4SetH265ParameterSetsInBand(MP4FileHandle hFile, MP4TrackId trackId);

#ifdef __cplusplus
}
#endif

#endif
