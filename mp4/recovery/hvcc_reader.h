// Reading an HEVC track's decoder configuration record (ISO/IEC 14496-15,
// HEVCDecoderConfigurationRecord) into what the track is made again with.
#pragma once

#include "mp4/recovery/recorded_movie.h"

#include <cstdint>
#include <span>

namespace orvelle::mp4 {

// The record's fields and its VPS, SPS and PPS arrays into `track.hevc`;
// false when it does not read, has no SPS, or has a length size of 3 bytes.
bool ReadHvcC(std::span<const uint8_t> hvcC, RecordedTrack& track);

} // namespace orvelle::mp4
