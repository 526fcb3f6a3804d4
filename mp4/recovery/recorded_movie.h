// A movie as a partial file holds it, apart from how its boxes said it: the
// tracks with their configuration and edits, and every complete sample of
// each, in decode order.
#pragma once

#include "mp4/h265_track.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvelle::mp4 {

enum class RecordedCoding {
    H264,
    H265,
    Aac,
};

struct RecordedParameterSet {
    uint8_t nalUnitType = 0;
    std::vector<uint8_t> bytes;
};

// HEVC: what hvcC holds, and whether the entry said that the samples carry
// parameter sets too (hev1).
struct RecordedHevcConfiguration {
    MP4H265Configuration fields{};
    std::vector<RecordedParameterSet> parameterSets; // in the record's order
    bool setsInBand = false;
};

struct RecordedSample {
    uint64_t offset = 0; // in the partial file
    uint32_t size = 0;
    uint32_t duration = 0;
    int64_t compositionOffset = 0;
    bool sync = true;
};

struct RecordedEdit {
    static constexpr int64_t Empty = -1; // the media time of an edit that shows nothing

    uint64_t segmentDuration = 0; // in the movie's time scale; 0 in a fragmented file: as long as the media
    int64_t mediaTime = 0;        // in the track's time scale, or Empty
    bool dwell = false;
};

// What a fragment's samples take when its boxes say nothing of them.
struct SampleDefaults {
    uint32_t descriptionIndex = 1;
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct RecordedTrack {
    uint32_t id = 0;
    RecordedCoding coding = RecordedCoding::H264;
    uint32_t timeScale = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    // H.264: what avcC holds; the length size HEVC's hvcC too.
    uint8_t profile = 0;
    uint8_t compatibility = 0;
    uint8_t level = 0;
    uint8_t lengthSizeMinusOne = 3;
    std::vector<std::vector<uint8_t>> sequenceParameterSets;
    std::vector<std::vector<uint8_t>> pictureParameterSets;
    RecordedHevcConfiguration hevc;
    // AAC: what esds holds.
    uint8_t objectType = 0;
    std::vector<uint8_t> decoderSpecificInfo;

    std::vector<RecordedEdit> edits;
    SampleDefaults defaults; // from trex
    std::vector<RecordedSample> samples;
    uint64_t decodeEnd = 0; // where the samples' decoding ends, in the track's time scale
};

struct RecordedMovie {
    uint32_t timeScale = 0;
    uint8_t audioProfileLevel = 0xFF;
    uint8_t visualProfileLevel = 0xFF;
    bool fragmented = false; // the movie box announces fragments (mvex)
    std::vector<RecordedTrack> tracks;

    RecordedTrack* TrackById(uint32_t id);
};

// Reads a moov box's payload, in a file of `fileSize` bytes; false with
// `reason` when the movie is not one that can be recovered.
bool ReadMovie(std::span<const uint8_t> moov, uint64_t fileSize, RecordedMovie& movie, std::string& reason);

} // namespace orvelle::mp4
