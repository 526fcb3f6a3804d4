// The movie being recorded, apart from how it is serialised: its tracks with
// their configuration, sample tables and chunks, and the order in which the
// samples were written.
#pragma once

#include "mp4/src/sample_table.h"
#include "mp4/src/segmented_array.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orvelle::mp4 {

enum class TrackKind {
    Video,
    Audio
};

// How a video track's samples are coded, which decides its sample entry.
enum class VideoCoding {
    Avc,
    Hevc
};

// What the avcC box holds.
struct AvcConfiguration {
    uint8_t profile = 0;
    uint8_t compatibility = 0;
    uint8_t level = 0;
    uint8_t lengthSizeMinusOne = 3;
    std::vector<std::vector<uint8_t>> sequenceParameterSets;
    std::vector<std::vector<uint8_t>> pictureParameterSets;
};

// What the hvcC box holds: the record's fields as the caller gave them, and
// the parameter sets in arrays by NAL unit type.
struct HevcConfiguration {
    uint8_t profileSpace = 0;
    uint8_t tierFlag = 0;
    uint8_t profileIdc = 0;
    uint32_t compatibilityFlags = 0;
    uint64_t constraintFlags = 0; // 48 bits
    uint8_t levelIdc = 0;
    uint16_t minSpatialSegmentationIdc = 0;
    uint8_t parallelismType = 0;
    uint8_t chromaFormatIdc = 1;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t bitDepthChromaMinus8 = 0;
    uint16_t avgFrameRate = 0;
    uint8_t constantFrameRate = 0;
    uint8_t numTemporalLayers = 0;
    uint8_t temporalIdNested = 0;
    uint8_t lengthSizeMinusOne = 3;
    std::vector<std::vector<uint8_t>> videoParameterSets;
    std::vector<std::vector<uint8_t>> sequenceParameterSets;
    std::vector<std::vector<uint8_t>> pictureParameterSets;
    // The samples carry parameter sets too: the entry is hev1, the arrays
    // are not complete.
    bool parameterSetsInBand = false;
};

// What the esds box holds beyond what the sample table gives.
struct AudioConfiguration {
    uint8_t objectType = 0;
    std::vector<uint8_t> decoderSpecificInfo;
};

// One entry of a track's edit list: a stretch of the movie's timeline and
// what of the track's media it shows.
struct Edit {
    static constexpr uint64_t Empty = UINT64_MAX; // the media time of an edit that shows nothing

    uint64_t mediaTime = 0;       // in the track's time scale, or Empty
    uint64_t segmentDuration = 0; // in the movie's time scale
    bool dwell = false;           // holds the picture at mediaTime instead of playing
};

// Consecutive samples of one track in one fragment's media data: one chunk.
struct Chunk {
    uint64_t offset = 0;
    uint32_t samples = 0;
    uint32_t fragment = 0; // the index of the fragment that holds it
};

struct Track {
    uint32_t id = 0;
    TrackKind kind = TrackKind::Video;
    uint32_t timeScale = 0;
    uint64_t fixedSampleDuration = 0; // used for samples given without a duration
    uint16_t width = 0;
    uint16_t height = 0;
    VideoCoding coding = VideoCoding::Avc;
    AvcConfiguration avc;
    HevcConfiguration hevc;
    AudioConfiguration audio;
    std::vector<Edit> edits; // none: the media plays once from the movie's start
    SampleTable samples;
    SegmentedArray<Chunk> chunks; // of the fragments completed, in file order
};

struct Movie {
    uint32_t timeScale = 1000;
    uint64_t creationTime = 0;        // seconds since 1904
    uint8_t audioProfileLevel = 0xFF; // 0xFF: no capability required
    uint8_t visualProfileLevel = 0xFF;
    bool largeOffsets = false; // 64-bit chunk offsets and media data size from the start
    std::vector<std::unique_ptr<Track>> tracks;
    SegmentedArray<uint8_t> writeOrder; // the track index of every sample, in the order written
};

// Track indexes fit the write order's bytes.
constexpr size_t MaximumTracks = 255;
constexpr uint64_t FileTypeSize = 24;

} // namespace orvelle::mp4
