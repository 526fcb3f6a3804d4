// The avcC record's fields after the picture parameter sets: present for the
// profiles that need them (100, 110, 122, 144), read from the first sequence
// parameter set, and absent for the others.
#include "mp4/src/sequence_parameter_set.h"
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <optional>

namespace orvelle::test {
namespace {

using mp4::ChromaFormat;

// Sequence parameter sets up to the fields avcC repeats (and a stop bit).
const Bytes Baseline = {0x67, 0x42, 0xC0, 0x1E, 0xD9};
// Each set starts with the NAL header 0x67, the profile, the constraint flags and the level; here
// 0x4D is profile 77 and 0x1E is level 3.0.
const Bytes Main = {0x67, 0x4D, 0x40, 0x1E, 0xE8};
// After the level, 0xAC is 1010 1100 in bits: 1 is set id 0, 010 is chroma format 1, and the next
// two 1 bits give both depths as 8 + 0.
const Bytes High420 = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};       // id 0, 4:2:0, 8 bits
// 0xB6 0xE0 starts with the bits 1 011 011 011: set id 0, then 2 three times, for 4:2:2 and two
// depths of 8 + 2.
const Bytes High422Ten = {0x67, 0x7A, 0x00, 0x1F, 0xB6, 0xE0};    // id 0, 4:2:2, 10 bits for both
// 0x93 0xC0 starts with 1 00100 1 1 1: set id 0, chroma format 3, the separate plane flag and two
// zero depth offsets. The flag exists only for format 3; a reader that did not step over it would
// take it for the luma depth.
const Bytes High444Planes = {0x67, 0x90, 0x00, 0x1F, 0x93, 0xC0}; // id 0, 4:4:4 with separate planes, 8 bits

struct ChromaCase {
    const char* name;
    Bytes set;
    // Empty when the set cannot be read. A profile without these fields is not such a case, since
    // it yields the 4:2:0, 8-bit values.
    std::optional<ChromaFormat> expected;
};

class ChromaFormats : public ::testing::TestWithParam<ChromaCase> {};

TEST_P(ChromaFormats, AreReadFromTheSequenceParameterSet)
{
    const std::optional<ChromaFormat> read = mp4::ReadChromaFormat(GetParam().set);
    // Fatal, because the comparisons below dereference the expected value as soon as something was
    // read.
    ASSERT_EQ(read.has_value(), GetParam().expected.has_value());
    if (read) {
        EXPECT_EQ(read->chromaFormat, GetParam().expected->chromaFormat);
        EXPECT_EQ(read->bitDepthLumaMinus8, GetParam().expected->bitDepthLumaMinus8);
        EXPECT_EQ(read->bitDepthChromaMinus8, GetParam().expected->bitDepthChromaMinus8);
    }
}

// With 0x03 dropped, the bits after the level are 00000100 00001111: set id 31, chroma format 2
// and two zero depth offsets. With it kept, the id would come out as 95. The set ending in 0x02
// 0x00 encodes id 63, and the one ending in 0xA1 0x0C has a luma offset of 7, a depth of 15.
INSTANTIATE_TEST_SUITE_P(
    Sets, ChromaFormats,
    ::testing::Values(ChromaCase{"Baseline carries none: 4:2:0 at 8 bits", Baseline, ChromaFormat{1, 0, 0}},
                      ChromaCase{"High 4:2:0 8 bits", High420, ChromaFormat{1, 0, 0}},
                      ChromaCase{"High 4:2:2 10 bits", High422Ten, ChromaFormat{2, 2, 2}},
                      ChromaCase{"4:4:4 with the separate plane flag", High444Planes, ChromaFormat{3, 0, 0}},
                      // Read with the 0x03 as data, the set id would be out of range.
                      ChromaCase{"emulation prevention byte dropped",
                                 {0x67, 0x64, 0x00, 0x00, 0x03, 0x04, 0x0F},
                                 ChromaFormat{2, 0, 0}},
                      ChromaCase{"ends before the fields", {0x67, 0x64, 0x00, 0x1F}, std::nullopt},
                      ChromaCase{"set id beyond 31", {0x67, 0x64, 0x00, 0x1F, 0x02, 0x00}, std::nullopt},
                      ChromaCase{"bit depth beyond 14", {0x67, 0x64, 0x00, 0x1F, 0xA1, 0x0C}, std::nullopt},
                      ChromaCase{"empty", {}, std::nullopt}),
    [](const ::testing::TestParamInfo<ChromaCase>& info) { return RowName(info.param.name); });

struct RecordCase {
    const char* name;
    uint8_t profile; // AVCProfileIndication as the writer gives it
    // Added to the track in this order, which matters where a row has more than one set.
    std::vector<Bytes> sets;
    Bytes fieldsAfterPictureSets;
};

class AvcRecords : public ::testing::TestWithParam<RecordCase> {};

// Writes a file without samples, then steps through the avcC record to the end of its picture
// parameter sets and compares all that remains with the row.
TEST_P(AvcRecords, CarryTheHighProfileFieldsOnlyWhereTheyBelong)
{
    const RecordCase& row = GetParam();
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    const MP4TrackId track = MP4AddH264VideoTrack(file, 90000, 3000, 320, 240, row.profile, 0, 0x1F, 3);
    for (const Bytes& set : row.sets) {
        MP4AddH264SequenceParameterSet(file, track, set.data(), static_cast<uint16_t>(set.size()));
    }
    const Bytes picture = {0x68, 0xEB, 0xE3, 0xCB};
    MP4AddH264PictureParameterSet(file, track, picture.data(), static_cast<uint16_t>(picture.size()));
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    FieldReader avcC(FindBox(*moov, "trak/mdia/minf/stbl/stsd/avc1/avcC"));
    avcC.Skip(5);
    // The mask removes the three reserved bits, so 0xE1 means one set. Each set is stored behind
    // its own 16-bit length, which is read first and then skipped.
    for (uint8_t sets = avcC.U8() & 0x1F; sets > 0; --sets) {
        avcC.Skip(avcC.U16());
    }
    // This count fills its whole byte, so it needs no mask.
    for (uint8_t sets = avcC.U8(); sets > 0; --sets) {
        avcC.Skip(avcC.U16());
    }
    // Taking everything left in the box also catches stray bytes: for Baseline and Main the
    // remainder must be empty.
    const std::span<const uint8_t> rest = avcC.Bytes(avcC.Remaining());
    EXPECT_EQ(Bytes(rest.begin(), rest.end()), row.fieldsAfterPictureSets);
}

// The four bytes are the chroma format under six set bits, the two depth offsets under five set
// bits each, and a count of zero extension sets. So 4:2:2 at 10 bits gives 0xFC | 2 = 0xFE, then
// 0xF8 | 2 = 0xFA twice. In the row with two sets, using the second would give these bytes instead
// of 0xFD 0xF8 0xF8.
INSTANTIATE_TEST_SUITE_P(
    Profiles, AvcRecords,
    ::testing::Values(RecordCase{"Baseline", 66, {Baseline}, {}}, RecordCase{"Main", 77, {Main}, {}},
                      RecordCase{"High", 100, {High420}, {0xFD, 0xF8, 0xF8, 0x00}},
                      RecordCase{"High 10", 110, {High422Ten}, {0xFE, 0xFA, 0xFA, 0x00}},
                      RecordCase{"High 4:2:2", 122, {High422Ten}, {0xFE, 0xFA, 0xFA, 0x00}},
                      RecordCase{"High 4:4:4", 144, {High444Planes}, {0xFF, 0xF8, 0xF8, 0x00}},
                      RecordCase{
                          "High from the first of two sets", 100, {High420, High422Ten}, {0xFD, 0xF8, 0xF8, 0x00}},
                      // What H.264 infers when the fields cannot be read: 4:2:0 at 8 bits.
                      RecordCase{"High without a set", 100, {}, {0xFD, 0xF8, 0xF8, 0x00}},
                      RecordCase{"High with an unreadable set", 100, {{0x67, 0x64}}, {0xFD, 0xF8, 0xF8, 0x00}}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return RowName(info.param.name); });

} // namespace
} // namespace orvelle::test
