// HEVC tracks through the library's own calls: the hvc1 entry with its hvcC
// record field by field and its arrays of parameter sets, the hev1 entry
// once the samples carry sets too, and what the calls refuse.
#include "mp4/h265_track.h"
#include "mp4/recovery.h"
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvelle::test {
namespace {

// Parameter sets whose bytes the library keeps as they are: only the
// two-byte header, whose type it checks, matters to it.
const Bytes Vps = {0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF};
// The header's first byte holds the type in bits 1 to 6: 0x42 >> 1 is 33 for an SPS, as 0x40 gives
// 32 for the VPS and 0x44 gives 34 for the PPS.
const Bytes Sps = {0x42, 0x01, 0x01, 0x02, 0x20};
// Same header and length as Sps, with only the last byte changed, so nothing short of comparing
// the content tells the two apart.
const Bytes OtherSps = {0x42, 0x01, 0x01, 0x02, 0x60};
const Bytes Pps = {0x44, 0x01, 0xC1, 0x73};

// Main 10, High tier, level 5.1: every field of its own value.
MP4H265Configuration MainTen()
{
    MP4H265Configuration configuration{};
    configuration.generalProfileSpace = 1;
    configuration.generalTierFlag = 1;
    configuration.generalProfileIdc = 2;
    configuration.generalProfileCompatibilityFlags = 0x20000000;
    // Uses the top of its 48 bits. The record test reads it back in two pieces, 0xB012 and then
    // 0x34567890.
    configuration.generalConstraintIndicatorFlags = 0xB01234567890;
    configuration.generalLevelIdc = 153;
    configuration.minSpatialSegmentationIdc = 0xABC;
    configuration.parallelismType = 3;
    configuration.chromaFormatIdc = 1;
    configuration.bitDepthLumaMinus8 = 2;
    configuration.bitDepthChromaMinus8 = 2;
    configuration.avgFrameRate = 6400;
    configuration.constantFrameRate = 1;
    configuration.numTemporalLayers = 3;
    configuration.temporalIdNested = 1;
    return configuration;
}

// The defaults give a complete hvc1 file, so a test names only the member it changes.
struct HevcFile {
    MP4H265Configuration configuration = MainTen();
    std::vector<std::pair<uint8_t, Bytes>> sets = {
        {MP4_H265_NAL_VPS, Vps}, {MP4_H265_NAL_SPS, Sps}, {MP4_H265_NAL_PPS, Pps}};
    bool inBand = false;
};

// Writes a file with one HEVC track and one sample, and returns its path once the file is closed.
// The checks are EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
// returns a value.
std::filesystem::path Write(const HevcFile& recipe)
{
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
    EXPECT_NE(file, MP4_INVALID_FILE_HANDLE);
    // The closing 3 is the length size less one, so the samples carry four-byte lengths.
    const MP4TrackId track = MP4AddH265VideoTrack(file, 90000, 3000, 1920, 1080, &recipe.configuration, 3);
    EXPECT_NE(track, MP4_INVALID_TRACK_ID);
    for (const auto& [type, set] : recipe.sets) {
        EXPECT_TRUE(MP4AddH265ParameterSet(file, track, type, set.data(), static_cast<uint16_t>(set.size())));
    }
    if (recipe.inBand) {
        EXPECT_TRUE(MP4SetH265ParameterSetsInBand(file, track));
    }
    // A four-byte length of 3, then a unit of three bytes. Its first byte gives type 0x26 >> 1 =
    // 19, an IDR picture, which fits the sync flag passed below.
    const Bytes sample = {0, 0, 0, 3, 0x26, 0x01, 0xAF};
    EXPECT_TRUE(MP4WriteSample(file, track, sample.data(), static_cast<uint32_t>(sample.size()), 3000, 0, true));
    MP4Close(file, 0);
    return path;
}

// The defaulted comparison covers completeness, type and units, so a whole list of arrays can be
// checked in one expectation, order included.
struct Array {
    bool complete = false;
    uint8_t type = 0;
    std::vector<Bytes> units;
    bool operator==(const Array&) const = default;
};

// The reader must stand on the byte that counts the arrays, 22 bytes into the record. It is left
// just after the last unit, which lets the caller check that nothing follows.
std::vector<Array> ReadArrays(FieldReader& record)
{
    std::vector<Array> arrays(record.U8());
    for (Array& array : arrays) {
        // A head of 0xA1 reads as complete with type 33. Bit 0x40 falls outside both masks and is
        // not looked at.
        const uint8_t head = record.U8();
        array.complete = (head & 0x80) != 0;
        array.type = head & 0x3F;
        // The unit count is read once, when the loop starts. Each unit then brings its own 16-bit
        // length ahead of its bytes.
        for (uint16_t units = record.U16(); units > 0; --units) {
            const std::span<const uint8_t> unit = record.Bytes(record.U16());
            array.units.emplace_back(unit.begin(), unit.end());
        }
    }
    return arrays;
}

TEST(HevcTrack, DescribesItsStreamWithAnHvc1EntryAndACompleteRecord)
{
    const std::filesystem::path path = Write({});
    const LoadedBox moov(path, "moov");
    const Box entry = FindBox(*moov, "trak/mdia/minf/stbl/stsd/hvc1");
    FieldReader visual(entry);
    // Passes the sample entry's 8 bytes of reserved space and data reference index, then 16 more
    // that precede the width.
    visual.Skip(24);
    EXPECT_EQ(visual.U16(), 1920u);
    EXPECT_EQ(visual.U16(), 1080u);

    FieldReader record(FindBox(*moov, "trak/mdia/minf/stbl/stsd/hvc1/hvcC"));
    EXPECT_EQ(record.U8(), 1u);                    // configurationVersion
    EXPECT_EQ(record.U8(), 1u << 6 | 1u << 5 | 2); // profile space, tier, profile
    EXPECT_EQ(record.U32(), 0x20000000u);          // compatibility flags
    EXPECT_EQ(record.U16(), 0xB012u);              // constraint flags
    EXPECT_EQ(record.U32(), 0x34567890u);
    EXPECT_EQ(record.U8(), 153u);                             // level
    // The value has 12 bits, and the four reserved bits above it are written as ones: 0xF000 |
    // 0xABC.
    EXPECT_EQ(record.U16(), 0xFABCu);                         // min_spatial_segmentation_idc
    EXPECT_EQ(record.U8(), 0xFFu);                            // parallelismType 3
    EXPECT_EQ(record.U8(), 0xFDu);                            // chroma format 1
    // Five reserved ones above the three-bit depth less 8: 0xF8 | 2.
    EXPECT_EQ(record.U8(), 0xFAu);                            // luma depth 10
    EXPECT_EQ(record.U8(), 0xFAu);                            // chroma depth 10
    EXPECT_EQ(record.U16(), 6400u);                           // avgFrameRate
    EXPECT_EQ(record.U8(), 1u << 6 | 3u << 3 | 1u << 2 | 3u); // constant rate, layers, nested, length size
    EXPECT_EQ(ReadArrays(record), (std::vector<Array>{{true, 32, {Vps}}, {true, 33, {Sps}}, {true, 34, {Pps}}}));
    EXPECT_EQ(record.Remaining(), 0u);
}

TEST(HevcTrack, KeepsEachDistinctSetOnceInTheArrayOfItsType)
{
    // The PPS comes first and one SPS comes twice, so neither the order of the calls nor their
    // number can produce the expected arrays by itself.
    const std::filesystem::path path = Write(
        {.sets = {
             {MP4_H265_NAL_PPS, Pps}, {MP4_H265_NAL_SPS, Sps}, {MP4_H265_NAL_SPS, OtherSps}, {MP4_H265_NAL_SPS, Sps}}});
    const LoadedBox moov(path, "moov");
    FieldReader record(FindBox(*moov, "trak/mdia/minf/stbl/stsd/hvc1/hvcC"));
    // The fixed fields before the array count take 1+1+4+2+4+1+2+1+1+1+1+2+1 = 22 bytes.
    record.Skip(22);
    // In the record's order of types; no VPS array without a VPS.
    EXPECT_EQ(ReadArrays(record), (std::vector<Array>{{true, 33, {Sps, OtherSps}}, {true, 34, {Pps}}}));
}

TEST(HevcTrack, BecomesHev1WithIncompleteArraysWhenTheSamplesCarrySets)
{
    const std::filesystem::path path = Write({.inBand = true});
    const LoadedBox moov(path, "moov");
    // The hev1 entry must stand in place of hvc1, not beside it.
    EXPECT_FALSE(HasBox(*moov, "trak/mdia/minf/stbl/stsd/hvc1"));
    FieldReader record(FindBox(*moov, "trak/mdia/minf/stbl/stsd/hev1/hvcC"));
    record.Skip(22);
    for (const Array& array : ReadArrays(record)) {
        EXPECT_FALSE(array.complete) << int(array.type);
    }
}

// A finished file recovered again: the same entry, hvc1 or hev1, with the
// same record, and the sample.
TEST(HevcTrack, IsRecoveredWithItsEntryAndRecordAsWritten)
{
    for (const bool inBand : {false, true}) {
        SCOPED_TRACE(inBand ? "hev1" : "hvc1");
        const std::filesystem::path written = Write({.inBand = inBand});
        const std::filesystem::path recovered = TestFilePath(".recovered.mp4");
        const RecoveryResult result = RecoverMp4File(written.string().c_str(), recovered.string().c_str());
        ASSERT_EQ(result.outcome, RecoveryOutcome::Recovered) << result.reason;
        // Stops the test here on any other count, since the lines below index the first track.
        ASSERT_EQ(result.tracks.size(), 1u);
        EXPECT_EQ(result.tracks[0].codec, RecoveredCodec::H265);
        EXPECT_EQ(result.tracks[0].samples, 1u);
        const LoadedBox before(written, "moov");
        const LoadedBox after(recovered, "moov");
        const std::span<const uint8_t> writtenEntries = FindBox(*before, "trak/mdia/minf/stbl/stsd").payload;
        const std::span<const uint8_t> recoveredEntries = FindBox(*after, "trak/mdia/minf/stbl/stsd").payload;
        // Spans have no equality operator, so both payloads are copied into vectors. Comparing the
        // whole stsd payload covers the entry's name and each field along with the record.
        EXPECT_EQ(Bytes(recoveredEntries.begin(), recoveredEntries.end()),
                  Bytes(writtenEntries.begin(), writtenEntries.end()));
    }
}

TEST(HevcTrack, RefusesConfigurationFieldsBeyondTheirBits)
{
    // Each row spoils one field, mostly with the first value too wide for it: 4 for two bits, 32
    // for five, 4096 for twelve. The constant frame rate differs: 3 would fit its two bits and is
    // still refused.
    const std::vector<std::pair<const char*, std::function<void(MP4H265Configuration&)>>> rows = {
        {"profile space", [](auto& c) { c.generalProfileSpace = 4; }},
        {"tier", [](auto& c) { c.generalTierFlag = 2; }},
        {"profile", [](auto& c) { c.generalProfileIdc = 32; }},
        {"constraint flags", [](auto& c) { c.generalConstraintIndicatorFlags = uint64_t{1} << 48; }},
        {"segmentation", [](auto& c) { c.minSpatialSegmentationIdc = 4096; }},
        {"parallelism", [](auto& c) { c.parallelismType = 4; }},
        {"chroma format", [](auto& c) { c.chromaFormatIdc = 4; }},
        {"luma depth", [](auto& c) { c.bitDepthLumaMinus8 = 8; }},
        {"chroma depth", [](auto& c) { c.bitDepthChromaMinus8 = 8; }},
        {"constant frame rate", [](auto& c) { c.constantFrameRate = 3; }},
        {"temporal layers", [](auto& c) { c.numTemporalLayers = 8; }},
        {"nesting", [](auto& c) { c.temporalIdNested = 2; }},
    };
    MP4FileHandle file = MP4Create(TestFilePath().string().c_str(), 0);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    for (const auto& [name, spoil] : rows) {
        // Starts afresh for each row, so the spoiled field is the only ground for refusal.
        MP4H265Configuration configuration = MainTen();
        spoil(configuration);
        EXPECT_EQ(MP4AddH265VideoTrack(file, 90000, 3000, 320, 240, &configuration, 3), MP4_INVALID_TRACK_ID) << name;
    }
    const MP4H265Configuration configuration = MainTen();
    // A length size less one of 2 would mean three-byte lengths, which the record's format does
    // not allow.
    EXPECT_EQ(MP4AddH265VideoTrack(file, 90000, 3000, 320, 240, &configuration, 2), MP4_INVALID_TRACK_ID);
    EXPECT_EQ(MP4AddH265VideoTrack(file, 90000, 3000, 320, 240, nullptr, 3), MP4_INVALID_TRACK_ID);
    EXPECT_EQ(MP4AddH265VideoTrack(MP4_INVALID_FILE_HANDLE, 90000, 3000, 320, 240, &configuration, 3),
              MP4_INVALID_TRACK_ID);
    MP4Close(file, 0);
}

TEST(HevcTrack, RefusesSetsOfAnotherTypeOrTrackAndBeyondTheIds)
{
    MP4FileHandle file = MP4Create(TestFilePath().string().c_str(), 0);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    const MP4H265Configuration configuration = MainTen();
    const MP4TrackId hevc = MP4AddH265VideoTrack(file, 90000, 3000, 320, 240, &configuration, 3);
    // Valid tracks of other kinds, so that the refusals below turn on the track and not on a bad
    // id.
    const MP4TrackId avc = MP4AddH264VideoTrack(file, 90000, 3000, 320, 240, 100, 0, 31, 3);
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024);
    const auto add = [&](MP4TrackId track, uint8_t type, const Bytes& set) {
        return MP4AddH265ParameterSet(file, track, type, set.data(), static_cast<uint16_t>(set.size()));
    };
    EXPECT_FALSE(add(hevc, MP4_H265_NAL_SPS, Pps)) << "the type the unit's header gives";
    // Here the header agrees with the type given, as 0x4E >> 1 is 39, so it is the type itself
    // that is refused.
    EXPECT_FALSE(add(hevc, 39, Bytes{0x4E, 0x01, 0x05})) << "SEI";
    EXPECT_FALSE(add(hevc, MP4_H265_NAL_VPS, Bytes{0x40})) << "shorter than its header";
    EXPECT_FALSE(add(avc, MP4_H265_NAL_SPS, Sps));
    EXPECT_FALSE(add(audio, MP4_H265_NAL_SPS, Sps));
    EXPECT_FALSE(MP4SetH265ParameterSetsInBand(file, avc));
    EXPECT_FALSE(MP4AddH265ParameterSet(file, hevc, MP4_H265_NAL_PPS, nullptr, 4));
    // The id fills the upper four bits of the third byte, from 0x0C for id 0 to 0xFC for id 15,
    // which makes sixteen distinct sets.
    for (int id = 0; id < 16; ++id) {
        ASSERT_TRUE(add(hevc, MP4_H265_NAL_VPS, Bytes{0x40, 0x01, static_cast<uint8_t>(id << 4 | 0x0C)}));
    }
    // These bytes differ from all sixteen sets stored, so the set counts as new although its id
    // bits are 0 again.
    EXPECT_FALSE(add(hevc, MP4_H265_NAL_VPS, Bytes{0x40, 0x01, 0x0D})) << "a 17th video parameter set";
    EXPECT_TRUE(add(hevc, MP4_H265_NAL_VPS, Bytes{0x40, 0x01, 0x0C})) << "a repeat takes no room";
    MP4Close(file, 0);
}

} // namespace
} // namespace orvelle::test
