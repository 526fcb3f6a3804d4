// The movie being recorded, apart from how it is serialised: its tracks with
// their configuration and sample tables, and the order in which samples of
// the tracks went into the media data (which gives every chunk's offset).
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

// What the avcC box holds.
struct AvcConfiguration {
    uint8_t profile = 0;
    uint8_t compatibility = 0;
    uint8_t level = 0;
    uint8_t lengthSizeMinusOne = 3;
    std::vector<std::vector<uint8_t>> sequenceParameterSets;
    std::vector<std::vector<uint8_t>> pictureParameterSets;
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

struct Track {
    uint32_t id = 0;
    TrackKind kind = TrackKind::Video;
    uint32_t timeScale = 0;
    uint64_t fixedSampleDuration = 0; // used for samples given without a duration
    uint16_t width = 0;
    uint16_t height = 0;
    AvcConfiguration avc;
    AudioConfiguration audio;
    std::vector<Edit> edits; // none: the media plays once from the movie's start
    SampleTable samples;
};

// Consecutive samples of one track in the media data: one chunk. Packed in
// 32 bits: the track's index in the high byte, the sample count below.
class ChunkRun {
public:
    static constexpr uint32_t MaximumSamples = (uint32_t{1} << 24) - 1;
    static constexpr size_t MaximumTracks = 255;

    ChunkRun() = default;
    ChunkRun(size_t trackIndex, uint32_t samples) : packed(static_cast<uint32_t>(trackIndex) << 24 | samples) {}

    size_t TrackIndex() const { return packed >> 24; }
    uint32_t Samples() const { return packed & MaximumSamples; }
    void SetSamples(uint32_t samples) { packed = (packed & ~MaximumSamples) | samples; }

private:
    uint32_t packed = 0;
};

struct Movie {
    uint32_t timeScale = 1000;
    uint64_t creationTime = 0;        // seconds since 1904
    uint8_t audioProfileLevel = 0xFF; // 0xFF: no capability required
    uint8_t visualProfileLevel = 0xFF;
    bool largeOffsets = false; // 64-bit chunk offsets and media data size from the start
    std::vector<std::unique_ptr<Track>> tracks;
    SegmentedArray<ChunkRun> chunks; // in file order
};

// Where the media data starts: after ftyp and the 16 bytes kept for the
// media data's header.
constexpr uint64_t FileTypeSize = 24;
constexpr uint64_t MediaDataHeaderOffset = FileTypeSize;
constexpr uint64_t MediaDataStart = MediaDataHeaderOffset + 16;

} // namespace orvelle::mp4
