/*
 * Takes an MP4 file apart through its moov box and writes the same content through the mp4v2
 * calls. WriteCopy sets the time scale, adds the tracks with their decoder configuration, then
 * writes the samples in file order, with the edits before or after them, and closes the file. The
 * helpers parse the few box fields it needs. Track ids must come out as the track's index plus
 * one, because samples and edits are addressed that way.
 */
#include "tests/mp4/reference_copy.h"

#include "tests/support/bytes.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <span>

namespace orvelle::test {
namespace {

// Copies the view, so that the result does not depend on the memory of the box.
Bytes ToBytes(std::span<const uint8_t> span)
{
    return Bytes(span.begin(), span.end());
}

// A descriptor's tag and its expandable size.
uint32_t DescriptorSize(FieldReader& reader, uint8_t tag)
{
    EXPECT_EQ(reader.U8(), tag);
    uint32_t size = 0;
    uint8_t byte = 0;
    // Each byte carries seven bits, and a set high bit says that another follows: 0x81 0x00 is 1
    // << 7 | 0 = 128, and 0x80 0x80 0x80 0x05 is 5, the same as 0x05 alone.
    do {
        byte = reader.U8();
        size = size << 7 | (byte & 0x7F);
    } while (byte & 0x80);
    return size;
}

// The AudioSpecificConfig inside esds.
Bytes DecoderSpecificInfo(const Box& esds)
{
    FieldReader reader(esds);
    reader.U32();                 // version and flags
    DescriptorSize(reader, 0x03); // ES_Descriptor
    reader.Skip(3);               // ES_ID, flags
    DescriptorSize(reader, 0x04); // DecoderConfigDescriptor
    // Object type, stream type, buffer size and two bit rates: 1 + 1 + 3 + 4 + 4 bytes.
    reader.Skip(13);
    return ToBytes(reader.Bytes(DescriptorSize(reader, 0x05)));
}

} // namespace

AvcRecord ReadAvcRecord(const Box& avcC)
{
    AvcRecord record{{}, {}, ToBytes(avcC.payload)};
    FieldReader reader(avcC);
    // Version, profile, compatibility, level and the length size come before the sets.
    reader.Skip(5);
    // Only the low five bits are the count: 0xE2 means 2. Each set follows its own 16-bit length.
    for (uint8_t count = reader.U8() & 0x1F; count > 0; --count) {
        record.sequenceSets.push_back(ToBytes(reader.Bytes(reader.U16())));
    }
    for (uint8_t count = reader.U8(); count > 0; --count) {
        record.pictureSets.push_back(ToBytes(reader.Bytes(reader.U16())));
    }
    return record;
}

namespace {

uint32_t MovieTimeScale(const Box& moov)
{
    FieldReader mvhd(FindBox(moov, "mvhd"));
    const bool version1 = mvhd.U8() == 1;
    // Past the flags and the creation and modification times, which take 8 bytes each in version 1
    // and 4 each in version 0.
    mvhd.Skip(3 + (version1 ? 16 : 8));
    return mvhd.U32();
}

Bytes ReadAt(std::ifstream& file, uint64_t offset, uint32_t size)
{
    Bytes bytes(size);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    return bytes;
}

void AddEdits(MP4FileHandle file, const std::vector<TrackIndex>& tracks)
{
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (const IndexedEdit& edit : tracks[t].edits) {
            // The invalid id as an argument asks for a new edit at the end of the list, so the
            // edits keep their order; as a result it means failure. An edit with rate 0 is passed
            // as a dwell.
            ASSERT_NE(MP4AddTrackEdit(file, static_cast<MP4TrackId>(t + 1), MP4_INVALID_EDIT_ID,
                                      static_cast<MP4Timestamp>(edit.mediaTime), edit.segmentDuration, edit.rate == 0),
                      MP4_INVALID_EDIT_ID);
        }
    }
}

} // namespace

void WriteCopy(const std::filesystem::path& reference, MP4FileHandle file, EditsGiven edits, const CopyHooks& hooks)
{
    const LoadedBox moov(reference, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    const std::vector<Box> traks = FindBoxes(*moov, "trak");
    ASSERT_TRUE(MP4SetTimeScale(file, MovieTimeScale(*moov)));
    for (size_t t = 0; t < tracks.size(); ++t) {
        MP4TrackId id = MP4_INVALID_TRACK_ID;
        if (tracks[t].handler == "vide") {
            const Box avc1 = FindBox(traks[t], "mdia/minf/stbl/stsd/avc1");
            FieldReader sizes(avc1);
            // 6 reserved bytes, a 2-byte data reference index and 16 bytes that are skipped come
            // before the width.
            sizes.Skip(24);
            const uint16_t width = sizes.U16();
            const uint16_t height = sizes.U16();
            const AvcRecord record = ReadAvcRecord(FindBox(avc1, "avcC"));
            const Bytes& sps = record.sequenceSets.at(0);
            // The three bytes after the set's first are its profile, compatibility and level; the
            // final 3 is the length size minus one, for 4-byte lengths.
            id = MP4AddH264VideoTrack(file, tracks[t].timeScale, MP4_INVALID_DURATION, width, height, sps[1], sps[2],
                                      sps[3], 3);
            for (const Bytes& set : record.sequenceSets) {
                MP4AddH264SequenceParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
            }
            for (const Bytes& set : record.pictureSets) {
                MP4AddH264PictureParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
            }
        } else {
            // Any track that is not video is written as AAC, with 1024 units to a sample.
            id = MP4AddAudioTrack(file, tracks[t].timeScale, 1024, MP4_MPEG4_AUDIO_TYPE);
            const Bytes config = DecoderSpecificInfo(FindBox(traks[t], "mdia/minf/stbl/stsd/mp4a/esds"));
            ASSERT_TRUE(MP4SetTrackESConfiguration(file, id, config.data(), static_cast<uint32_t>(config.size())));
        }
        ASSERT_EQ(id, t + 1);
    }
    if (edits == EditsGiven::BeforeTheSamples) {
        AddEdits(file, tracks);
    }
    struct Placed {
        size_t track;
        const IndexedSample* sample;
        double decodeSeconds;
    };
    // Points into `tracks`, which stays unchanged until the function returns.
    std::vector<Placed> order;
    for (size_t t = 0; t < tracks.size(); ++t) {
        uint64_t decodeTime = 0;
        for (const IndexedSample& sample : tracks[t].samples) {
            // The time is the sum of the durations before this sample: after two of 3000 at 90000
            // it is 6000 / 90000, about 0.067 s.
            order.push_back({t, &sample, static_cast<double>(decodeTime) / tracks[t].timeScale});
            decodeTime += sample.duration;
        }
    }
    // The samples were gathered track by track; sorting by offset brings back the interleaving of
    // the reference.
    std::stable_sort(order.begin(), order.end(),
                     [](const Placed& a, const Placed& b) { return a.sample->offset < b.sample->offset; });
    std::ifstream source(reference, std::ios::binary);
    for (const Placed& placed : order) {
        const IndexedSample& sample = *placed.sample;
        // CopyHooks may be left empty, and calling an empty std::function throws.
        if (hooks.beforeSample) {
            hooks.beforeSample(placed.decodeSeconds);
        }
        const Bytes bytes = ReadAt(source, sample.offset, sample.size);
        ASSERT_TRUE(MP4WriteSample(file, static_cast<MP4TrackId>(placed.track + 1), bytes.data(), sample.size,
                                   sample.duration, static_cast<MP4Duration>(sample.renderingOffset), sample.sync));
    }
    if (edits == EditsGiven::AfterTheSamples) {
        AddEdits(file, tracks);
    }
    if (hooks.beforeClose) {
        hooks.beforeClose();
    }
    MP4Close(file, 0);
}

} // namespace orvelle::test
