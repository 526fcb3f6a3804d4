// Splitters for the elementary streams the tests feed in: H.264 and HEVC
// Annex B into NAL units and access units, ADTS into raw AAC frames. The spans point into
// the caller's buffer, which must outlive them. Malformed input throws
// std::runtime_error.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvelle::test {

struct NalUnit {
    std::span<const uint8_t> bytes; // header byte onwards, start code and trailing zeros removed
    int startCodeLength = 0;        // 3 or 4
    int Type() const { return bytes.empty() ? -1 : bytes[0] & 0x1F; }
    // HEVC's nal_unit_type, of its two-byte header.
    int H265Type() const { return bytes.empty() ? -1 : (bytes[0] >> 1) & 0x3F; }
};

struct AccessUnit {
    std::vector<NalUnit> nalUnits;
    bool IsIdr() const;
};

std::vector<NalUnit> SplitNalUnits(std::span<const uint8_t> stream);

// Groups NAL units into access units: a new one starts at an access unit
// delimiter, SEI, SPS or PPS after a picture's slice, or at a slice that
// starts a new picture (first_mb_in_slice 0).
std::vector<AccessUnit> SplitAccessUnits(std::span<const uint8_t> stream);

// The same for HEVC: a new access unit starts at a VPS, SPS, PPS, access
// unit delimiter or prefix SEI after a picture's slice segment, or at a slice
// segment that begins a picture (first_slice_segment_in_pic_flag).
std::vector<AccessUnit> SplitH265AccessUnits(std::span<const uint8_t> stream);

// The first SPS and PPS of the stream (header byte onwards).
struct ParameterSets {
    std::span<const uint8_t> sequence;
    std::span<const uint8_t> picture;
};
ParameterSets FindParameterSets(std::span<const uint8_t> stream);

// An access unit without its parameter sets, each NAL unit behind a 4-byte
// big-endian length: the form an MP4 sample holds.
std::vector<uint8_t> LengthPrefixed(const AccessUnit& unit);

// The same of an HEVC access unit, without its VPS, SPS and PPS.
std::vector<uint8_t> H265LengthPrefixed(const AccessUnit& unit);

// Whether an HEVC access unit's picture is an IRAP picture: a sync sample.
bool IsH265Irap(const AccessUnit& unit);

// The access unit in Annex B again: each NAL unit behind the start code the
// stream gave it (trailing zeros are not kept). The sample an encoder's
// output pin delivers.
std::vector<uint8_t> AnnexBBytes(const AccessUnit& unit);

// The stream's NAL units again, each behind a start code of `length` bytes
// (3 or 4), trailing zeros dropped.
std::vector<uint8_t> WithStartCodes(std::span<const uint8_t> stream, int length);

struct AdtsFrames {
    std::vector<std::span<const uint8_t>> frames; // raw frames, headers removed
    std::array<uint8_t, 2> audioSpecificConfig{}; // object type, rate index, channel configuration
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};
AdtsFrames SplitAdts(std::span<const uint8_t> stream);

} // namespace orvelle::test
