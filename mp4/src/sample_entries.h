// What the sample entries of the sample description box share, and the
// entry of HEVC tracks (hevc_sample_entry.cpp); the rest of the sample table
// boxes are in sample_boxes.cpp.
#pragma once

#include "mp4/src/box_writer.h"
#include "mp4/src/movie.h"

#include <cstdint>
#include <vector>

namespace orvelle::mp4 {

// Every sample refers to the one entry of dref and of stsd.
constexpr uint16_t DataReferenceIndex = 1;

// The fields of SampleEntry: reserved bytes and the data reference.
void WriteSampleEntryStart(BoxWriter& writer);
// The fields of VisualSampleEntry (SampleEntry's among them), before its
// boxes: the picture size, resolution and depth.
void WriteVisualSampleEntryFields(BoxWriter& writer, const Track& track);
// Each set behind its 16-bit length, as avcC and hvcC list them.
void WriteParameterSets(BoxWriter& writer, const std::vector<std::vector<uint8_t>>& sets);

// hvc1, or hev1 when the samples carry parameter sets, with its hvcC.
void WriteHvc1(BoxWriter& writer, const Track& track);

} // namespace orvelle::mp4
