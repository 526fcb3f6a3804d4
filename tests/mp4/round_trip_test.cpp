// Files written with the library and read back with the box reader: every
// box and field the writer is asked for, and the sample data where the index
// says it is.
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/bytes.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

namespace orvelle::test {
namespace {

using Fields = std::vector<uint64_t>;

const Bytes SequenceA = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
// Agrees with SequenceA in the first five bytes and differs only after them, so a comparison of
// the leading bytes alone would take the two for duplicates.
const Bytes SequenceB = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xDA, 0x01};
const Bytes Picture = {0x68, 0xEB, 0xE3, 0xCB};
const Bytes AudioConfig = {0x11, 0x90};

// The arguments of one MP4WriteSample call. The contents are not kept: they come from Pattern,
// given the size and the position in Recording, so a test can produce them again.
// MP4_INVALID_DURATION stands for the fixed duration of the track.
struct WrittenSample {
    MP4TrackId track;
    size_t size;
    MP4Duration duration;
    bool sync;
};

// Video and audio interleaved the way the writer drains them: V A A V V A V V.
// Video durations cover a repeat, the track's fixed duration and a zero.
const std::vector<WrittenSample> Recording = {
    {1, 100, 3000, true},
    {2, 10, MP4_INVALID_DURATION, true},
    {2, 20, 1024, true},
    {1, 200, 3000, false},
    {1, 300, MP4_INVALID_DURATION, false},
    {2, 30, 1024, true},
    {1, 400, 0, true},
    {1, 500, 6000, false},
};

// The standard recording, written once for the whole table.
class StandardRecording : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of a suite. BoxFields inherits it, so the
    // recording is written again for that suite, to the same path.
    static void SetUpTestSuite()
    {
        path = OutputDirectory("mp4") / "standard-recording.mp4";
        // The flag for 64-bit data is what the 16-byte mdat header and the co64 rows below depend
        // on.
        MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
        ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
        ASSERT_TRUE(MP4SetTimeScale(file, 90000));
        // The order in which the tracks are added gives the video id 1 and the audio id 2, the ids
        // used in Recording; both are asserted.
        ASSERT_EQ(MP4AddH264VideoTrack(file, 90000, 3000, 640, 360, 0x64, 0x00, 0x1F, 3), 1u);
        MP4SetVideoProfileLevel(file, 0x7F);
        MP4AddH264SequenceParameterSet(file, 1, SequenceA.data(), static_cast<uint16_t>(SequenceA.size()));
        // SequenceA is given twice; the avcC row expects it once, followed by SequenceB.
        MP4AddH264SequenceParameterSet(file, 1, SequenceA.data(), static_cast<uint16_t>(SequenceA.size()));
        MP4AddH264SequenceParameterSet(file, 1, SequenceB.data(), static_cast<uint16_t>(SequenceB.size()));
        MP4AddH264PictureParameterSet(file, 1, Picture.data(), static_cast<uint16_t>(Picture.size()));
        ASSERT_EQ(MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE), 2u);
        MP4SetAudioProfileLevel(file, 2);
        ASSERT_TRUE(MP4SetTrackESConfiguration(file, 2, AudioConfig.data(), 2));
        for (size_t i = 0; i < Recording.size(); ++i) {
            const WrittenSample& sample = Recording[i];
            // The index as second argument gives the samples different contents, so one stored in
            // another's place would be noticed.
            const Bytes bytes = Pattern(sample.size, static_cast<uint32_t>(i));
            ASSERT_TRUE(MP4WriteSample(file, sample.track, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       sample.duration, 0, sample.sync));
        }
        MP4Close(file, 0);
        // Loaded after MP4Close, when the final index is in the file.
        moov = std::make_unique<LoadedBox>(path, "moov");
    }

    // Drops the loaded box, but the file stays in the output directory.
    static void TearDownTestSuite() { moov.reset(); }

    // Index 0 is the video and 1 the audio, in the order they were added. A missing track makes
    // at() throw, which fails the test.
    static Box Track(size_t index) { return FindBoxes(**moov, "trak").at(index); }

    static inline std::filesystem::path path;
    static inline std::unique_ptr<LoadedBox> moov;
};

TEST_F(StandardRecording, IsFileTypeThenOneMediaDataThenTheMovie)
{
    // Every sample falls within the first second: one fragment, which with
    // the description before it is media data that nothing points to now.
    const std::vector<Box> boxes = TopLevelBoxes(path);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "mdat");
    // 8 bytes of 32-bit size and type, then 8 for the 64-bit size.
    EXPECT_EQ(boxes[1].headerSize, 16u);
    // The first box starts at 0, so its size is also the offset where the next must begin; with
    // the check on the moov, this leaves no gap between boxes.
    EXPECT_EQ(boxes[1].offset, boxes[0].size);
    EXPECT_EQ(boxes[2].type, "moov");
    EXPECT_EQ(boxes[2].offset, boxes[1].offset + boxes[1].size);
    for (const TrackIndex& track : ReadTrackIndexes(**moov)) {
        for (const IndexedSample& sample : track.samples) {
            // Every sample must lie wholly within the payload of the mdat, neither in its header
            // nor in the moov.
            EXPECT_GE(sample.offset, boxes[1].offset + boxes[1].headerSize);
            EXPECT_LE(sample.offset + sample.size, boxes[2].offset);
        }
    }

    std::vector<uint8_t> storage;
    FieldReader ftyp(LoadTopLevelBox(path, "ftyp", storage));
    // Major brand, minor version, then compatible brands; nothing remaining means that there are
    // just these two.
    EXPECT_EQ(ftyp.FourCc(), "mp42");
    EXPECT_EQ(ftyp.U32(), 0u);
    EXPECT_EQ(ftyp.FourCc(), "mp42");
    EXPECT_EQ(ftyp.FourCc(), "isom");
    EXPECT_EQ(ftyp.Remaining(), 0u);
}

TEST_F(StandardRecording, KeepsEachTracksSamplesOfTheFragmentAsOneChunk)
{
    // The video went straight to the file, the audio after it; the moov
    // follows the audio.
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(**moov);
    ASSERT_EQ(tracks.size(), 2u);
    // 100 + 200 + 300 + 400 + 500 = 1500. In Recording two audio samples come before the second
    // picture, so this shows that the file does not follow the order of the calls.
    EXPECT_EQ(tracks[1].samples.front().offset, tracks[0].samples.front().offset + 1500); // after the five pictures
    const IndexedSample& last = tracks[1].samples.back();
    EXPECT_EQ(last.offset + last.size, TopLevelBoxes(path).back().offset);
}

// One row per box: where it is (track -1 for the movie), how to read its
// fields, and what they must be.
struct FieldCase {
    const char* name;
    int track;
    const char* box;
    // Fields have no names here: the function returns them in the order it reads them, and
    // `expected` must list them in that same order.
    std::function<Fields(FieldReader&)> read;
    Fields expected;
};

// Makes GoogleTest show the row's name in its output instead of the bytes of the struct.
void PrintTo(const FieldCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the recording written by StandardRecording with a row of the table, so each row is a test
// of its own on the same file.
class BoxFields : public StandardRecording, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(BoxFields, HoldWhatTheWriterWasGiven)
{
    const FieldCase& row = GetParam();
    // `box` is a path relative to this root, so the same path reads the video or the audio track
    // depending on `track`.
    const Box root = row.track < 0 ? **moov : Track(static_cast<size_t>(row.track));
    FieldReader reader(FindBox(root, row.box));
    EXPECT_EQ(row.read(reader), row.expected);
}

// Version and flags as one field.
uint64_t VersionFlags(FieldReader& r)
{
    // The version is the top byte and the flags the other three, so the 3 in the tkhd rows is
    // version 0 with flags 3.
    return r.U32();
}

// A descriptor's tag and length (always the four-byte form here).
Fields Descriptor(FieldReader& r)
{
    const uint8_t tag = r.U8();
    uint32_t length = 0;
    // Takes exactly four bytes, whatever their high bits: 0x80 0x80 0x80 0x19 is 25. A length
    // written in fewer bytes would shift all fields after it, and the row would fail.
    for (int i = 0; i < 4; ++i) {
        length = length << 7 | (r.U8() & 0x7F);
    }
    return {tag, length};
}

// Flattens a table into the version and then the fields of its entries. The count is not in the
// result; it shows in the number of fields. `entry` is a plain function pointer, so a lambda
// passed here cannot capture.
Fields ReadAll(FieldReader& r, Fields (*entry)(FieldReader&))
{
    Fields fields = {VersionFlags(r)};
    for (uint32_t count = r.U32(); count > 0; --count) {
        for (uint64_t field : entry(r)) {
            fields.push_back(field);
        }
    }
    return fields;
}

// The readers that more than one row uses.
Fields TrackHeader(FieldReader& r)
{
    const uint64_t flags = VersionFlags(r);
    // The creation and modification times vary from run to run, so they are not compared.
    r.Skip(8);
    const uint64_t id = r.U32();
    r.Skip(4);
    const uint64_t duration = r.U32();
    r.Skip(8 + 4);
    const uint64_t volume = r.U16();
    r.Skip(2 + 36);
    // Elements in braces are evaluated from left to right, so the width is read before the height.
    // With parentheses, as function arguments, the order would be unspecified. Both are 16.16
    // fixed point, hence the << 16 in the rows.
    return Fields{flags, id, duration, volume, r.U32(), r.U32()}; // ..., width, height
}

Fields MediaHeader(FieldReader& r)
{
    const uint64_t version = VersionFlags(r);
    // Skips the two times, as in TrackHeader.
    r.Skip(8);
    return Fields{version, r.U32(), r.U32(), r.U16(), r.U16()}; // ..., time scale, duration, language
}

// Turns a code into a number so that it fits among the other fields. The first character ends up
// in the highest byte: "soun" becomes 0x736F756E.
uint64_t FourCcValue(const std::string& code)
{
    uint64_t value = 0;
    for (const char c : code) {
        value = value << 8 | static_cast<uint8_t>(c);
    }
    return value;
}

Fields Handler(FieldReader& r)
{
    // Declarators are initialized in order, so the version is read first. The handler's name,
    // which comes after the code, is not read.
    const uint64_t version = VersionFlags(r), predefined = r.U32();
    return Fields{version, predefined, FourCcValue(r.FourCc())};
}

Fields DurationRuns(FieldReader& r)
{
    // Each entry is a number of samples and the duration they share.
    return ReadAll(r, [](FieldReader& e) { return Fields{e.U32(), e.U32()}; });
}

Fields ChunkRuns(FieldReader& r)
{
    // Each entry is the first chunk of the run, the samples per chunk and the sample description,
    // all counted from 1.
    return ReadAll(r, [](FieldReader& e) { return Fields{e.U32(), e.U32(), e.U32()}; });
}

// Where the chunks are is KeepsEachTracksSamplesOfTheFragmentAsOneChunk's.
Fields ChunkCount(FieldReader& r)
{
    return Fields{VersionFlags(r), r.U32()};
}

// The expected values follow from Recording and the settings in SetUpTestSuite, so a change there
// has to be carried over here. The video lasts 3000 + 3000 + 3000 + 0 + 6000 = 15000, where the
// third is the fixed duration of the track; that one joins the run of the first two, which gives
// the stts runs 3, 1 and 1. Sync samples are counted from 1 within the track: the pictures of 100
// and 400 bytes are numbers 1 and 4.
INSTANTIATE_TEST_SUITE_P(
    Standard, BoxFields,
    ::testing::Values(
        FieldCase{"mvhd",
                  -1,
                  "mvhd",
                  [](FieldReader& r) {
                      const uint64_t version = VersionFlags(r);
                      r.Skip(8);
                      const uint64_t scale = r.U32(), duration = r.U32(), rate = r.U32(), volume = r.U16();
                      // Reserved bytes, the matrix and predefined fields; the next track id is
                      // what remains.
                      r.Skip(10 + 36 + 24);
                      return Fields{version, scale, duration, rate, volume, r.U32()};
                  },
                  // duration of the longest track (video: 15000 of 90000), next track id 3
                  {0, 90000, 15000, 0x00010000, 0x0100, 3}},
        FieldCase{"iods",
                  -1,
                  "iods",
                  [](FieldReader& r) {
                      // The length 7 + 2 * 9 is the 2-byte id field and five profile bytes, then
                      // for each track a tag, a 4-byte length and a 4-byte id.
                      Fields f = {VersionFlags(r)};
                      for (uint64_t v : Descriptor(r))
                          f.push_back(v);
                      f.push_back(r.U16());
                      for (int i = 0; i < 5; ++i)
                          f.push_back(r.U8());
                      for (int track = 0; track < 2; ++track) {
                          for (uint64_t v : Descriptor(r))
                              f.push_back(v);
                          f.push_back(r.U32());
                      }
                      return f;
                  },
                  // object descriptor 1; OD, scene, audio 2, visual 0x7F, graphics; ES_ID_Inc for both tracks
                  {0, 0x10, 7 + 2 * 9, 0x004F, 0xFF, 0xFF, 2, 0x7F, 0xFF, 0x0E, 4, 1, 0x0E, 4, 2}},
        FieldCase{"video tkhd", 0, "tkhd", TrackHeader, {3, 1, 15000, 0, 640u << 16, 360u << 16}},
        FieldCase{"audio tkhd",
                  1,
                  "tkhd",
                  TrackHeader,
                  // 3 x 1024 of 48000 is 5760 of 90000
                  {3, 2, 5760, 0x0100, 0, 0}},
        FieldCase{"video mdhd", 0, "mdia/mdhd", MediaHeader, {0, 90000, 15000, 0x55C4, 0}},
        FieldCase{"audio mdhd", 1, "mdia/mdhd", MediaHeader, {0, 48000, 3072, 0x55C4, 0}},
        FieldCase{"video hdlr", 0, "mdia/hdlr", Handler, {0, 0, FourCcValue("vide")}},
        FieldCase{"audio hdlr", 1, "mdia/hdlr", Handler, {0, 0, FourCcValue("soun")}},
        FieldCase{"vmhd",
                  0,
                  "mdia/minf/vmhd",
                  [](FieldReader& r) {
                      return Fields{VersionFlags(r), r.U16(), r.U16(), r.U16(), r.U16()};
                  },
                  {1, 0, 0, 0, 0}},
        FieldCase{"smhd",
                  1,
                  "mdia/minf/smhd",
                  [](FieldReader& r) {
                      return Fields{VersionFlags(r), r.U16(), r.U16()};
                  },
                  {0, 0, 0}},
        FieldCase{"dref",
                  0,
                  "mdia/minf/dinf/dref",
                  [](FieldReader& r) {
                      // A size of 12 is used up by the size, the type and the version with flags,
                      // so the entry has no room for a location. The flag 1 says that the media is
                      // in this same file.
                      const uint64_t version = VersionFlags(r), count = r.U32(), size = r.U32();
                      const std::string type = r.FourCc();
                      return Fields{version, count, size, type == "url ", VersionFlags(r)};
                  },
                  {0, 1, 12, true, 1}},
        FieldCase{"avc1",
                  0,
                  "mdia/minf/stbl/stsd/avc1",
                  [](FieldReader& r) {
                      // The skipped parts are reserved or predefined, except the 32 bytes after
                      // the frame count, which hold the compressor name.
                      r.Skip(6);
                      const uint64_t reference = r.U16();
                      r.Skip(16);
                      const uint64_t width = r.U16(), height = r.U16(), horizontal = r.U32(), vertical = r.U32();
                      r.Skip(4);
                      const uint64_t frames = r.U16();
                      r.Skip(32);
                      return Fields{reference, width, height, horizontal, vertical, frames, r.U16(), r.U16()};
                  },
                  {1, 640, 360, 0x00480000, 0x00480000, 1, 0x0018, 0xFFFF}},
        FieldCase{"avcC keeps distinct parameter sets in order",
                  0,
                  "mdia/minf/stbl/stsd/avc1/avcC",
                  [](FieldReader& r) {
                      Fields f = {r.U8(), r.U8(), r.U8(), r.U8(), r.U8()};
                      const uint8_t sequenceSets = r.U8();
                      f.push_back(sequenceSets);
                      // The count shares its byte with three set bits: 0xE2 & 0x1F is 2. The sets
                      // are compared here, and the row holds only the results, as `true`.
                      for (int i = 0; i < (sequenceSets & 0x1F); ++i) {
                          const std::span<const uint8_t> set = r.Bytes(r.U16());
                          f.push_back(Bytes(set.begin(), set.end()) == (i == 0 ? SequenceA : SequenceB));
                      }
                      f.push_back(r.U8());
                      const std::span<const uint8_t> picture = r.Bytes(r.U16());
                      f.push_back(Bytes(picture.begin(), picture.end()) == Picture);
                      // These four come after the picture sets for High profile: chroma format,
                      // two bit depths and the number of extension sets. The remaining count of 0
                      // then shows that nothing follows.
                      for (int i = 0; i < 4; ++i)
                          f.push_back(r.U8());
                      f.push_back(r.Remaining());
                      return f;
                  },
                  // version 1, profile 0x64, compatibility 0, level 0x1F, 4-byte lengths, 2 SPS, 1 PPS;
                  // High profile: 4:2:0 and 8 bits from the first SPS, no SPS extensions
                  {1, 0x64, 0x00, 0x1F, 0xFF, 0xE2, true, true, 1, true, 0xFD, 0xF8, 0xF8, 0x00, 0}},
        FieldCase{"mp4a",
                  1,
                  "mdia/minf/stbl/stsd/mp4a",
                  [](FieldReader& r) {
                      r.Skip(6);
                      const uint64_t reference = r.U16();
                      r.Skip(8);
                      // Channels, sample size, two fields of 0 and the rate in 16.16. 48000 << 16
                      // needs all 32 bits, which is why the row uses an unsigned constant.
                      return Fields{reference, r.U16(), r.U16(), r.U16(), r.U16(), r.U32()};
                  },
                  {1, 2, 16, 0, 0, 48000u << 16}},
        FieldCase{"esds",
                  1,
                  "mdia/minf/stbl/stsd/mp4a/esds",
                  [](FieldReader& r) {
                      Fields f = {VersionFlags(r)};
                      // Each call appends the fields of one descriptor. The calls must follow the
                      // nesting in the file, because the reader only moves forward. The outer
                      // length is 34: 3 bytes of its own, then three inner descriptors with 5-byte
                      // headers and contents of 13, 2 and 1. The decoder configuration has 13 + 5
                      // + 2 = 20. The average rate is 480 bits over 0.064 s, or 7500.
                      auto add = [&f](const Fields& more) { f.insert(f.end(), more.begin(), more.end()); };
                      add(Descriptor(r));
                      add({r.U16(), r.U8()});
                      add(Descriptor(r));
                      add({r.U8(), r.U8(), r.U24(), r.U32(), r.U32()});
                      add(Descriptor(r));
                      add({r.U8(), r.U8()});
                      add(Descriptor(r));
                      add({r.U8(), r.Remaining()});
                      return f;
                  },
                  // ES descriptor; decoder config: AAC, audio stream, buffer = largest sample 30,
                  // max = 60 bytes in the first second, average = 480 bits over 3072/48000 s;
                  // decoder specific info; SL config predefined 2
                  {0,          0x03, 3 + 5 + 13 + 5 + 2 + 5 + 1,
                   0,          0,    0x04,
                   13 + 5 + 2, 0x40, 0x15,
                   30,         480,  7500,
                   0x05,       2,    0x11,
                   0x90,       0x06, 1,
                   2,          0}},
        FieldCase{"video stts runs durations, fixed duration and zero",
                  0,
                  "mdia/minf/stbl/stts",
                  DurationRuns,
                  {0, 3, 3000, 1, 0, 1, 6000}},
        FieldCase{"audio stts", 1, "mdia/minf/stbl/stts", DurationRuns, {0, 3, 1024}},
        FieldCase{"video stss lists sync samples",
                  0,
                  "mdia/minf/stbl/stss",
                  [](FieldReader& r) { return ReadAll(r, [](FieldReader& e) { return Fields{e.U32()}; }); },
                  {0, 1, 4}},
        FieldCase{"video stsz",
                  0,
                  "mdia/minf/stbl/stsz",
                  [](FieldReader& r) {
                      // The second field is the size common to all samples; 0 means that they
                      // differ and a list follows.
                      Fields f = {VersionFlags(r), r.U32()};
                      for (uint32_t count = r.U32(); count > 0; --count)
                          f.push_back(r.U32());
                      return f;
                  },
                  {0, 0, 100, 200, 300, 400, 500}},
        FieldCase{"video stsc: one chunk of 5", 0, "mdia/minf/stbl/stsc", ChunkRuns, {0, 1, 5, 1}},
        FieldCase{"audio stsc: one chunk of 3", 1, "mdia/minf/stbl/stsc", ChunkRuns, {0, 1, 3, 1}},
        FieldCase{"video co64", 0, "mdia/minf/stbl/co64", ChunkCount, {0, 1}},
        FieldCase{"audio co64", 1, "mdia/minf/stbl/co64", ChunkCount, {0, 1}}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return RowName(info.param.name); });

// A missing table has a meaning of its own: without stss a player takes every sample as sync, and
// without ctts it presents samples at their decode times.
TEST_F(StandardRecording, LeavesOutTablesThatWouldSayNothing)
{
    EXPECT_FALSE(HasBox(Track(1), "mdia/minf/stbl/stss")); // every audio sample is sync
    EXPECT_FALSE(HasBox(Track(0), "mdia/minf/stbl/ctts")); // no rendering offsets
    EXPECT_FALSE(HasBox(Track(1), "mdia/minf/stbl/ctts"));
    EXPECT_FALSE(HasBox(Track(0), "mdia/minf/stbl/stco")); // 64-bit offsets asked for
}

TEST_F(StandardRecording, KeepsEverySampleWhereTheIndexSaysItIs)
{
    const Bytes file = ReadFileBytes(path);
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(**moov);
    ASSERT_EQ(tracks.size(), 2u);
    // Recording mixes the tracks while the index lists each by itself, so each track has its own
    // position: the fourth entry of Recording is the second sample of the video, next[0] being 1
    // by then.
    std::vector<size_t> next(2, 0);
    for (size_t i = 0; i < Recording.size(); ++i) {
        // Track ids start at 1, the vectors at 0.
        const size_t track = Recording[i].track - 1;
        const IndexedSample& indexed = tracks[track].samples.at(next[track]++);
        // Takes the same size and index as SetUpTestSuite did; with any other index the bytes
        // would not match.
        const Bytes expected = Pattern(Recording[i].size, static_cast<uint32_t>(i));
        // Has to hold before the comparison, which reads as many bytes from the file as are
        // expected.
        ASSERT_EQ(indexed.size, expected.size()) << "sample " << i;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long>(indexed.offset)))
            << "sample " << i;
    }
}

} // namespace
} // namespace orvelle::test
