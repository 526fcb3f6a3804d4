// Small elementary streams built in memory for the source side's tests: an
// H.264 stream of 16x16 pictures and an ADTS stream, each unit distinct.
#pragma once

#include "tests/core/h264/bitstream_builder.h"

#include <vector>

namespace orvelle::test {

// One access unit per entry of `pictures`: 'I' an IDR picture (the first also
// carries the SPS and PPS), 'P' a P picture, 'B' a B picture (all in
// decoding order, counted from frame_num), 'X' a picture whose slice refers to
// a PPS the stream does not give. `sliceBytes` sets the size of each slice's
// data.
inline Bytes TinyH264Stream(const char* pictures, size_t sliceBytes = 16, int startCodeLength = 4)
{
    AnnexBStream stream;
    bool first = true;
    for (const char* picture = pictures; *picture != 0; ++picture) {
        if (first) {
            stream.Add(BaselineSps(1, 1), startCodeLength);
            stream.Add(PpsUnit(), startCodeLength);
            first = false;
        }
        switch (*picture) {
        case 'I':
            stream.Add(SliceUnit(5, 0, kSliceI, sliceBytes), startCodeLength);
            break;
        case 'P':
            stream.Add(SliceUnit(1, 0, kSliceP, sliceBytes), startCodeLength);
            break;
        case 'B':
            stream.Add(SliceUnit(1, 0, kSliceB, sliceBytes), startCodeLength);
            break;
        default: // a slice of a picture parameter set the stream has not given
            stream.Add(SliceUnit(SliceFields{.ppsId = 9}), startCodeLength);
            break;
        }
    }
    return stream.Data();
}

// `frames` AAC-LC frames in ADTS framing, without CRC; frame i holds
// 100 + i bytes so that every frame differs.
inline Bytes TinyAdtsStream(size_t frames, int rateIndex = 3, int channels = 2)
{
    Bytes stream;
    for (size_t i = 0; i < frames; ++i) {
        const size_t payload = 100 + i;
        BitWriter header;
        header.Bits(0xFFF, 12).Bits(0, 1).Bits(0, 2).Flag(true);                // sync, MPEG-4, layer, no CRC
        header.Bits(1, 2).Bits(static_cast<uint64_t>(rateIndex), 4).Bits(0, 1); // AAC LC, rate, private
        header.Bits(static_cast<uint64_t>(channels), 3).Bits(0, 4);
        header.Bits(7 + payload, 13).Bits(0x7FF, 11).Bits(0, 2); // length, fullness, one raw block
        stream.insert(stream.end(), header.Data().begin(), header.Data().end());
        for (size_t j = 0; j < payload; ++j) {
            stream.push_back(static_cast<uint8_t>(i * 7 + j));
        }
    }
    return stream;
}

} // namespace orvelle::test
