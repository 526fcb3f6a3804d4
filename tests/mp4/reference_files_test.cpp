// Encodes that ffmpeg wrote straight into MP4, written again through the
// library with the same calls a muxer would make: the sample tables, edit
// lists and parameter set record come out as ffmpeg wrote them, and ffprobe
// and mp4box.js see the same timeline (decode and composition times, start
// times, durations) in both files.
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/bytes.h"
#include "tests/support/readers.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvelle::test {
namespace {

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
    reader.Skip(13);
    return ToBytes(reader.Bytes(DescriptorSize(reader, 0x05)));
}

struct AvcRecord {
    std::vector<Bytes> sequenceSets;
    std::vector<Bytes> pictureSets;
    Bytes whole; // the box's payload
};

AvcRecord ReadAvcRecord(const Box& avcC)
{
    AvcRecord record{{}, {}, ToBytes(avcC.payload)};
    FieldReader reader(avcC);
    reader.Skip(5);
    for (uint8_t count = reader.U8() & 0x1F; count > 0; --count) {
        record.sequenceSets.push_back(ToBytes(reader.Bytes(reader.U16())));
    }
    for (uint8_t count = reader.U8(); count > 0; --count) {
        record.pictureSets.push_back(ToBytes(reader.Bytes(reader.U16())));
    }
    return record;
}

uint32_t MovieTimeScale(const Box& moov)
{
    FieldReader mvhd(FindBox(moov, "mvhd"));
    const bool version1 = mvhd.U8() == 1;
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

// Writes the reference's tracks, samples (in the reference's file order)
// and edits through the library.
void WriteCopy(const std::filesystem::path& reference, const std::filesystem::path& copy)
{
    const LoadedBox moov(reference, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    const std::vector<Box> traks = FindBoxes(*moov, "trak");
    MP4FileHandle file = MP4Create(copy.string().c_str(), 0);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    ASSERT_TRUE(MP4SetTimeScale(file, MovieTimeScale(*moov)));
    std::vector<MP4TrackId> ids;
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (tracks[t].handler == "vide") {
            const Box avc1 = FindBox(traks[t], "mdia/minf/stbl/stsd/avc1");
            FieldReader sizes(avc1);
            sizes.Skip(24);
            const uint16_t width = sizes.U16();
            const uint16_t height = sizes.U16();
            const AvcRecord record = ReadAvcRecord(FindBox(avc1, "avcC"));
            const Bytes& sps = record.sequenceSets.at(0);
            const MP4TrackId id = MP4AddH264VideoTrack(file, tracks[t].timeScale, MP4_INVALID_DURATION, width, height,
                                                       sps[1], sps[2], sps[3], 3);
            for (const Bytes& set : record.sequenceSets) {
                MP4AddH264SequenceParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
            }
            for (const Bytes& set : record.pictureSets) {
                MP4AddH264PictureParameterSet(file, id, set.data(), static_cast<uint16_t>(set.size()));
            }
            ids.push_back(id);
        } else {
            const MP4TrackId id = MP4AddAudioTrack(file, tracks[t].timeScale, 1024, MP4_MPEG4_AUDIO_TYPE);
            const Bytes config = DecoderSpecificInfo(FindBox(traks[t], "mdia/minf/stbl/stsd/mp4a/esds"));
            ASSERT_TRUE(MP4SetTrackESConfiguration(file, id, config.data(), static_cast<uint32_t>(config.size())));
            ids.push_back(id);
        }
        ASSERT_EQ(ids.back(), t + 1);
    }
    struct Placed {
        size_t track;
        const IndexedSample* sample;
    };
    std::vector<Placed> order;
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (const IndexedSample& sample : tracks[t].samples) {
            order.push_back({t, &sample});
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Placed& a, const Placed& b) { return a.sample->offset < b.sample->offset; });
    std::ifstream source(reference, std::ios::binary);
    for (const Placed& placed : order) {
        const IndexedSample& sample = *placed.sample;
        const Bytes bytes = ReadAt(source, sample.offset, sample.size);
        ASSERT_TRUE(MP4WriteSample(file, ids[placed.track], bytes.data(), sample.size, sample.duration,
                                   static_cast<MP4Duration>(sample.renderingOffset), sample.sync));
    }
    for (size_t t = 0; t < tracks.size(); ++t) {
        for (const IndexedEdit& edit : tracks[t].edits) {
            ASSERT_NE(MP4AddTrackEdit(file, ids[t], MP4_INVALID_EDIT_ID, static_cast<MP4Timestamp>(edit.mediaTime),
                                      edit.segmentDuration, edit.rate == 0),
                      MP4_INVALID_EDIT_ID);
        }
    }
    MP4Close(file, 0);
}

// What a track's tables say, apart from where the samples lie.
TrackIndex WithoutPlaces(TrackIndex index)
{
    for (IndexedSample& sample : index.samples) {
        sample.offset = 0;
    }
    return index;
}

struct ReferenceCase {
    const char* name;
    ReferenceMp4Options options;
};

void PrintTo(const ReferenceCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReferenceFiles : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceFiles, KeepTheirTimelineAndRecordThroughTheLibrary)
{
    const std::filesystem::path reference = ReferenceMp4(GetParam().options);
    const std::filesystem::path copy = TestFilePath();
    WriteCopy(reference, copy);
    if (HasFatalFailure()) {
        return;
    }

    const LoadedBox referenceMoov(reference, "moov");
    const LoadedBox copyMoov(copy, "moov");
    const std::vector<TrackIndex> expected = ReadTrackIndexes(*referenceMoov);
    const std::vector<TrackIndex> written = ReadTrackIndexes(*copyMoov);
    ASSERT_EQ(written.size(), expected.size());
    for (size_t t = 0; t < expected.size(); ++t) {
        const TrackIndex want = WithoutPlaces(expected[t]);
        const TrackIndex got = WithoutPlaces(written[t]);
        EXPECT_EQ(got.timeScale, want.timeScale) << "track " << t;
        EXPECT_EQ(got.duration, want.duration) << "track " << t;
        EXPECT_EQ(got.movieDuration, want.movieDuration) << "track " << t;
        EXPECT_EQ(got.edits, want.edits) << "track " << t;
        EXPECT_TRUE(got.samples == want.samples) << "track " << t << ": the sample tables differ";
        if (expected[t].handler == "vide") {
            const char* path = "mdia/minf/stbl/stsd/avc1/avcC";
            EXPECT_EQ(ReadAvcRecord(FindBox(FindBoxes(*copyMoov, "trak")[t], path)).whole,
                      ReadAvcRecord(FindBox(FindBoxes(*referenceMoov, "trak")[t], path)).whole);
        }
    }

    const ProbedFile probedReference = Probe(reference);
    const ProbedFile probedCopy = Probe(copy);
    ASSERT_EQ(probedCopy.streams.size(), probedReference.streams.size());
    EXPECT_DOUBLE_EQ(probedCopy.seconds, probedReference.seconds);
    for (size_t s = 0; s < probedReference.streams.size(); ++s) {
        EXPECT_DOUBLE_EQ(probedCopy.streams[s].startSeconds, probedReference.streams[s].startSeconds) << s;
        EXPECT_DOUBLE_EQ(probedCopy.streams[s].seconds, probedReference.streams[s].seconds) << s;
        const std::vector<ProbedPacket> want = ProbePackets(reference, static_cast<int>(s));
        const std::vector<ProbedPacket> got = ProbePackets(copy, static_cast<int>(s));
        ASSERT_EQ(got.size(), want.size()) << s;
        for (size_t p = 0; p < want.size(); ++p) {
            EXPECT_EQ(got[p].pts, want[p].pts) << "stream " << s << " packet " << p;
            EXPECT_EQ(got[p].dts, want[p].dts) << "stream " << s << " packet " << p;
            EXPECT_EQ(got[p].duration, want[p].duration) << "stream " << s << " packet " << p;
        }
    }
    EXPECT_EQ(DecodeErrors(copy), "");

    const ParsedMovie parsedReference = ParseWithMp4BoxJs(reference);
    const ParsedMovie parsedCopy = ParseWithMp4BoxJs(copy);
    ASSERT_EQ(parsedCopy.tracks.size(), parsedReference.tracks.size());
    EXPECT_EQ(parsedCopy.duration, parsedReference.duration);
    for (size_t t = 0; t < parsedReference.tracks.size(); ++t) {
        EXPECT_EQ(parsedCopy.tracks[t].edits, parsedReference.tracks[t].edits) << t;
        EXPECT_EQ(parsedCopy.tracks[t].movieDuration, parsedReference.tracks[t].movieDuration) << t;
        EXPECT_EQ(parsedCopy.tracks[t].avcExtension, parsedReference.tracks[t].avcExtension) << t;
        EXPECT_EQ(parsedCopy.tracks[t].samples, parsedReference.tracks[t].samples) << t;
    }
}

constexpr H264Options Reordered{.width = 320, .height = 240, .framesPerSecond = 25, .frames = 60, .bFrames = 3};

INSTANTIATE_TEST_SUITE_P(
    Encodes, ReferenceFiles,
    ::testing::Values(
        ReferenceCase{"B-frames with the reorder delay as an edit", {.video = Reordered}},
        ReferenceCase{"B-frames with negative offsets", {.video = Reordered, .negativeCompositionOffsets = true}},
        ReferenceCase{"audio that starts 250 ms late",
                      {.video = Reordered, .audio = AacOptions{48000, 2, 2000}, .audioDelayMilliseconds = 250}},
        ReferenceCase{"High 10", {.video = {.frames = 30, .pixelFormat = "yuv420p10le"}}},
        ReferenceCase{"High 4:2:2", {.video = {.frames = 30, .pixelFormat = "yuv422p"}}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return RowName(info.param.name); });

} // namespace
} // namespace orvelle::test
