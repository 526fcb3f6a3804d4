// The flags of the boxes that describe a movie fragment's samples (tfhd,
// trun) and of the samples themselves: what the writer sets and what the
// recovery reads, in one place.
#pragma once

#include <cstdint>

namespace orvelle::mp4 {

// tfhd
constexpr uint32_t BaseDataOffsetPresent = 0x000001;
constexpr uint32_t DescriptionIndexPresent = 0x000002;
constexpr uint32_t DefaultDurationPresent = 0x000008;
constexpr uint32_t DefaultSizePresent = 0x000010;
constexpr uint32_t DefaultFlagsPresent = 0x000020;
constexpr uint32_t DefaultBaseIsMoof = 0x020000; // data offsets count from the moof

// trun
constexpr uint32_t DataOffsetPresent = 0x000001;
constexpr uint32_t FirstSampleFlagsPresent = 0x000004;
constexpr uint32_t DurationPresent = 0x000100;
constexpr uint32_t SizePresent = 0x000200;
constexpr uint32_t FlagsPresent = 0x000400;
constexpr uint32_t CompositionOffsetPresent = 0x000800;

// A sample's flags: sample_depends_on 2 (an I picture, or audio); and 1 with
// sample_is_non_sync_sample.
constexpr uint32_t NonSyncSample = 0x00010000;
constexpr uint32_t SyncSampleFlags = 0x02000000;
constexpr uint32_t OtherSampleFlags = 0x01000000 | NonSyncSample;

} // namespace orvelle::mp4
