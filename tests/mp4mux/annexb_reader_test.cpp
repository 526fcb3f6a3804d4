/*
 * Checks how AnnexBReader cuts an H.264 byte stream into access units and what it reports when the
 * stream is damaged, cut off, cancelled or unreadable. The tests build a stream in memory NAL unit
 * by NAL unit, keep the index that each Add returns, and read the bytes back through a source that
 * hands them out in small or large pieces. Reading goes on for as long as ReadAccessUnit returns
 * Ready; End or Failed then says how it finished, and only after that are the error text and the
 * counts looked at. Tables of named cases drive the splitting, error, end and cancel tests.
 */
#include "tools/mp4mux/annexb_reader.h"

#include "platform/native/testing/faults.h"
#include "tests/core/h264/bitstream_builder.h"
#include "tests/mp4mux/reader_runs.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <tuple>

namespace orvelle::test {
namespace {

// H.264 nal_unit_type values. NAL units of these three types begin with a slice header, so
// SliceUnit can make them; data partitions B and C (types 3 and 4) do not, and the partition case
// makes those with MakeNalUnit.
constexpr int kNonIdr = 1;
constexpr int kPartitionA = 2;
constexpr int kIdr = 5;

// With chunk at SIZE_MAX the source sets no limit of its own on a read. A small chunk makes start
// codes and slice headers straddle two reads, which must not change the result.
AccessUnitRun ReadAll(const Bytes& bytes, size_t chunk = SIZE_MAX, WindowLimits limits = {})
{
    MemoryByteSource source(bytes, chunk);
    return ReadAccessUnits(source, limits);
}

// A stream and the access units it must split into, as NAL unit index ranges.
struct SplitCase {
    AnnexBStream stream;
    // Both ends are inclusive: {0, 3} is the NAL units 0, 1, 2 and 3, and {p, p} is a unit made of
    // one slice.
    std::vector<std::pair<size_t, size_t>> units;
    // One flag for each entry of units, in the same order.
    std::vector<bool> idr;
    // Counts pictures passed over because the SPS or PPS they need had not come yet, not NAL
    // units.
    uint64_t skipped = 0;
    std::optional<std::pair<size_t, size_t>> leadingSets; // NAL units given in front of the first unit
    // Counts the NAL units after the last picture that belong to no picture.
    uint64_t trailing = 0;
};

// The stream is made by a function rather than stored, so each test builds its own when it runs,
// and a row stays cheap to copy into the test parameters.
struct NamedSplit {
    const char* name;
    std::function<SplitCase()> make;
};

const NamedSplit kSplits[] = {
    {"Delimiters",
     [] {
         SplitCase c;
         auto& s = c.stream;
         const size_t first = s.Add(DelimiterUnit());
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI));
         const size_t second = s.Add(DelimiterUnit());
         const size_t p = s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         // The delimiter opens the unit, so the SPS and PPS behind it belong to the same unit as
         // the IDR slice they precede.
         c.units = {{first, idr}, {second, p}};
         c.idr = {true, false};
         return c;
     }},
    {"ParameterSetsAndSeiOpenUnits",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         s.Add(SeiUnit());
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI));
         const size_t sei = s.Add(SeiUnit());
         const size_t p = s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         const size_t sps = s.Add(BaselineSps());
         s.Add(PpsUnit());
         const size_t idr2 = s.Add(SliceUnit(kIdr, 0, kSliceI));
         const size_t pps = s.Add(PpsUnit());
         const size_t p2 = s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         // After a slice, the first SEI, SPS or PPS opens the next unit, and any further ones join
         // it. By index: 0 to 3 is SPS, PPS, SEI and IDR; 4 to 5 SEI and P; 6 to 8 SPS, PPS and
         // IDR; 9 to 10 PPS and P. The last one shows that a PPS without an SPS is enough.
         c.units = {{0, idr}, {sei, p}, {sps, idr2}, {pps, p2}};
         c.idr = {true, false, true, false};
         return c;
     }},
    {"PrefixNalUnitOpensAUnit",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI));
         // Type 14 is the prefix NAL unit that goes in front of a slice. It must open the new
         // unit; if only the slice did, the prefix would end up at the tail of the IDR picture.
         const size_t prefix = s.Add(MakeNalUnit(14, Bytes{0x80, 0x00, 0x00, 0x11}));
         const size_t p = s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         c.units = {{0, idr}, {prefix, p}};
         c.idr = {true, false};
         return c;
     }},
    {"SlicesWithoutDelimitersSplitAtFirstMacroblockZero",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         // A slice_type of 5 to 9 means the same as 0 to 4 and adds that the whole picture is of
         // that type, so both forms must be taken as slices.
         s.Add(SliceUnit(kIdr, 0, kSliceI + 5));
         const size_t last = s.Add(SliceUnit(kIdr, 150, kSliceI + 5), 3);
         const size_t p = s.Add(SliceUnit(kNonIdr, 0, kSliceP), 3);
         s.Add(SliceUnit(kNonIdr, 100, kSliceP), 3);
         const size_t p2 = s.Add(SliceUnit(kNonIdr, 200, kSliceP), 3);
         const size_t p3 = s.Add(SliceUnit(kNonIdr, 0, kSliceP + 5), 3);
         // With nothing between the pictures, only first_mb_in_slice tells them apart. The slices
         // start at macroblocks 0, 150, then 0, 100, 200, then 0, and each 0 opens a unit: {0, 3},
         // {4, 6}, {7, 7}.
         c.units = {{0, last}, {p, p2}, {p3, p3}};
         c.idr = {true, false, false};
         return c;
     }},
    {"FirstMacroblockWithEmulationPrevention",
     [] {
         // first_mb_in_slice 70000 codes as sixteen zero bits and more: 00 00 03 in the slice header.
         SplitCase c;
         auto& s = c.stream;
         // 400 by 300 macroblocks make 120000, so macroblock 70000 lies inside the picture; in a
         // small picture the slice below would start outside it.
         s.Add(BaselineSps(400, 300));
         s.Add(PpsUnit());
         s.Add(SliceUnit(kIdr, 0, kSliceI));
         const size_t last = s.Add(SliceUnit(kIdr, 70000, kSliceI));
         const size_t p = s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         c.units = {{0, last}, {p, p}};
         c.idr = {true, false};
         return c;
     }},
    {"DataPartitionsAreSlices",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         s.Add(SliceUnit(kPartitionA, 0, kSliceP));
         const size_t partitionB = s.Add(MakeNalUnit(3, Bytes{0x80, 0x11}));
         const size_t next = s.Add(SliceUnit(kPartitionA, 0, kSliceP));
         const size_t partitionC = s.Add(MakeNalUnit(4, Bytes{0x80, 0x22}));
         // Partition A carries the slice header and with it the macroblock number that opens a
         // unit. B and C have none, so they stay with the A in front of them.
         c.units = {{0, partitionB}, {next, partitionC}};
         // An IDR picture is coded in NAL units of type 5, so a picture made of partitions is not
         // one, even as the first of the stream.
         c.idr = {false, false};
         return c;
     }},
    {"TrailingZerosAndLeadingZerosStayOutside",
     [] {
         SplitCase c;
         auto& s = c.stream;
         // Of the zeros before 00 00 01 the last one is the start code's
         // zero_byte; any before it are trailing (or leading) zeros.
         s.Append(Bytes{0, 0, 0, 0, 0});
         const size_t sps = s.Add(BaselineSps(), 4);
         s.Add(PpsUnit(), 3, 2);
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI), 4, 3);
         const size_t p = s.Add(SliceUnit(kNonIdr, 0, kSliceP), 4, 6);
         // The five zeros put in front belong to no unit, so the first one starts at byte 5. The
         // zeros between and after the units are likewise left out of the bytes compared.
         c.units = {{sps, idr}, {p, p}};
         c.idr = {true, false};
         return c;
     }},
    {"EndOfSequenceAndStreamJoinTheLastUnit",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI));
         const size_t p = s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         // End of sequence (type 10) and end of stream (type 11) have no payload: each is a start
         // code and one header byte. They close the picture before them instead of opening a unit
         // that would hold no picture.
         s.Add(MakeNalUnit(10, Bytes{}));
         const size_t end = s.Add(MakeNalUnit(11, Bytes{}));
         c.units = {{0, idr}, {p, end}};
         c.idr = {true, false};
         return c;
     }},
    {"UnitsBeforeTheParameterSetsAreSkipped",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         // A picture before the PPS it needs does not decode either, but its
         // SPS goes in front of the first picture, which needs it.
         const size_t sps = s.Add(BaselineSps());
         s.Add(SliceUnit(kNonIdr, 0, kSliceP));
         const size_t pps = s.Add(PpsUnit());
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI));
         // The unit begins at the PPS, because the SPS stood in front of the slice that was
         // skipped. That SPS is handed over apart, through leadingSets, or the first picture would
         // lack it.
         c.units = {{pps, idr}};
         c.idr = {true};
         // Two slices before the SPS and one between the SPS and the PPS.
         c.skipped = 3;
         c.leadingSets = {{sps, sps}};
         return c;
     }},
    {"ParameterSetsAtTheEndCarryNoPicture",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI));
         s.Add(BaselineSps());
         s.Add(PpsUnit(), 4, 4);
         c.units = {{0, idr}};
         c.idr = {true};
         // The SPS and the PPS each count; they do not become a third kind of unit without a
         // picture, nor are they added to the IDR unit.
         c.trailing = 2;
         return c;
     }},
    {"SeiAndDelimiterAfterTheLastPictureAreCounted",
     [] {
         SplitCase c;
         auto& s = c.stream;
         s.Add(BaselineSps());
         s.Add(PpsUnit());
         const size_t idr = s.Add(SliceUnit(kIdr, 0, kSliceI));
         s.Add(SeiUnit());
         s.Add(DelimiterUnit());
         c.units = {{0, idr}};
         c.idr = {true};
         c.trailing = 2;
         return c;
     }},
    {"SeparateColourPlanesMakeOnePicture",
     [] {
         SplitCase c;
         auto& s = c.stream;
         // separate_colour_plane_flag exists only for 4:4:4 (chroma_format_idc 3), which profile
         // 244 allows. The same fields go to SliceUnit, since a slice header holds colour_plane_id
         // only when the SPS sets that flag.
         const SpsFields planes{.profile = 244, .highFields = true, .chromaFormat = 3, .separatePlanes = true};
         s.Add(SpsUnit(planes));
         s.Add(PpsUnit());
         size_t idr = 0;
         // All three slices start at macroblock 0 and differ in colour_plane_id alone. Splitting
         // at every first macroblock 0 would give six pictures here instead of two.
         for (const uint32_t plane : {0u, 1u, 2u}) {
             idr = s.Add(SliceUnit({.nalType = kIdr, .sliceType = kSliceI, .colourPlaneId = plane}, planes));
         }
         size_t p = 0;
         size_t lastP = 0;
         for (const uint32_t plane : {0u, 1u, 2u}) {
             lastP = s.Add(SliceUnit({.colourPlaneId = plane, .frameNum = 1}, planes));
             // Keeps the index of the plane 0 slice, where the second picture begins, while lastP
             // moves on to plane 2.
             p = plane == 0 ? lastP : p;
         }
         c.units = {{0, idr}, {p, lastP}};
         c.idr = {true, false};
         return c;
     }},
};

// How the stream is fed: the most bytes the source gives at a time, and the window's first and
// largest size.
struct Reading {
    size_t chunk;
    WindowLimits limits;
};

class AnnexBSplit : public ::testing::TestWithParam<std::tuple<NamedSplit, Reading>> {};

// Compares bytes and offsets with the builder's own record of the stream, so a unit must come out
// with its start code and its emulation prevention bytes untouched.
TEST_P(AnnexBSplit, HandsOutEachAccessUnitAsItStandsInTheStream)
{
    const auto& [split, reading] = GetParam();
    const SplitCase c = split.make();
    const AccessUnitRun result = ReadAll(c.stream.Data(), reading.chunk, reading.limits);
    ASSERT_EQ(result.last, ReadStatus::End) << result.error;
    // Has to stop the test on a mismatch, because the loop below indexes the result with the
    // expected count.
    ASSERT_EQ(result.units.size(), c.units.size());
    for (size_t i = 0; i < c.units.size(); ++i) {
        const auto [first, last] = c.units[i];
        const std::span<const uint8_t> expected = c.stream.Unit(first, last);
        EXPECT_EQ(result.units[i], Bytes(expected.begin(), expected.end())) << "unit " << i;
        EXPECT_EQ(result.offsets[i], c.stream.StartOf(first)) << "unit " << i;
    }
    EXPECT_EQ(result.idr, c.idr);
    EXPECT_EQ(result.skipped, c.skipped);
    EXPECT_EQ(result.trailing, c.trailing);
    if (c.leadingSets) {
        const std::span<const uint8_t> sets = c.stream.Unit(c.leadingSets->first, c.leadingSets->second);
        EXPECT_EQ(result.leadingSets, Bytes(sets.begin(), sets.end()));
    } else {
        // Parameter sets may be handed over apart only when a skipped picture took them; otherwise
        // they are already inside the first unit and would come twice.
        EXPECT_TRUE(result.leadingSets.empty());
    }
}

// Runs the 12 streams with 3 ways of reading, 36 tests. The windows of 16 and 32 bytes are smaller
// than the streams, so units also have to survive the window being refilled and grown.
INSTANTIATE_TEST_SUITE_P(Streams, AnnexBSplit,
                         ::testing::Combine(::testing::ValuesIn(kSplits),
                                            ::testing::Values(Reading{SIZE_MAX, {}}, Reading{1, {16, 4096}},
                                                              Reading{7, {32, 4096}})),
                         [](const auto& info) {
                             const Reading& reading = std::get<1>(info.param);
                             // Gives names such as Delimiters_ChunkAll, Delimiters_Chunk1 and
                             // Delimiters_Chunk7. GoogleTest needs them unique and made of
                             // letters, digits and underscores; "All" stands in for SIZE_MAX,
                             // whose digits depend on the platform.
                             return std::string(std::get<0>(info.param).name) + "_Chunk" +
                                    (reading.chunk == SIZE_MAX ? std::string("All") : std::to_string(reading.chunk));
                         });

TEST(AnnexBReader, GivesTheSizeAndProfileOfTheFirstSequenceParameterSet)
{
    AnnexBStream s;
    s.Add(BaselineSps(120, 68));
    s.Add(PpsUnit());
    s.Add(SliceUnit(kIdr, 0, kSliceI));
    s.Add(BaselineSps(40, 30)); // a later SPS does not change what was announced
    s.Add(SliceUnit(kIdr, 0, kSliceI));
    const AccessUnitRun result = ReadAll(s.Data());
    ASSERT_EQ(result.last, ReadStatus::End) << result.error;
    EXPECT_EQ(result.facts.codec, VideoCodec::H264);
    // 120 macroblocks of 16 pixels are 1920 and 68 are 1088. The height is not 1080, since this
    // SPS crops nothing.
    EXPECT_EQ(result.facts.width, 1920u);
    EXPECT_EQ(result.facts.height, 1088u);
    EXPECT_EQ(result.facts.profile, "Constrained Baseline");
}

TEST(AnnexBReader, MemoryDoesNotGrowWithTheStream)
{
    // 4000 access units of about 2 KiB, 8 MB in all, through a 16 KiB window:
    // the window's one block is all the reader allocates.
    AnnexBStream s;
    s.Add(BaselineSps());
    s.Add(PpsUnit());
    for (int i = 0; i < 4000; ++i) {
        s.Add(SliceUnit(i % 100 == 0 ? kIdr : kNonIdr, 0, kSliceP, 2000));
    }
    ScopedFaults faults;
    MemoryByteSource source(s.Data());
    // The first number is the window's starting size, the second the most it may grow to.
    AnnexBReader reader(source, "in.h264", {16 << 10, 64 << 20});
    VideoAccessUnit unit;
    size_t units = 0;
    while (reader.ReadAccessUnit(unit) == ReadStatus::Ready) {
        ++units;
    }
    EXPECT_EQ(reader.Error(), "");
    EXPECT_EQ(units, 4000u);
    EXPECT_EQ(reader.BytesRead(), s.Data().size());
    // One allocation for 4000 units: a reader that allocated for each unit or each refill would
    // show thousands here. Each unit is small against 16 KiB, so the window has no cause to grow
    // either.
    EXPECT_EQ(CallsSeen(FaultSite::HeapAlloc), 1);
}

TEST(AnnexBReader, GrowsForAnAccessUnitLargerThanItsFirstWindow)
{
    ScopedFaults faults;
    AnnexBStream s;
    s.Add(BaselineSps());
    s.Add(PpsUnit());
    // 300000 bytes do not fit the first window of 64 KiB but do fit the limit of 1 MiB, so the
    // window must grow rather than fail.
    s.Add(SliceUnit(kIdr, 0, kSliceI, 300000));
    s.Add(SliceUnit(kNonIdr, 0, kSliceP));
    const AccessUnitRun result = ReadAll(s.Data(), 4096, {64 << 10, 1 << 20});
    ASSERT_EQ(result.last, ReadStatus::End) << result.error;
    ASSERT_EQ(result.units.size(), 2u);
    // NAL units 0 to 2 are the SPS, the PPS and the large slice. Comparing them all shows that
    // what was read before the window grew was carried over.
    const std::span<const uint8_t> expected = s.Unit(0, 2);
    EXPECT_EQ(result.units[0], Bytes(expected.begin(), expected.end()));
    EXPECT_GT(CallsSeen(FaultSite::HeapAlloc), 1);
}

struct ErrorCase {
    const char* name;
    std::function<Bytes()> make;
    std::vector<std::string> messageParts; // each must appear in the message
    // More than 0 only where a whole picture comes before the fault: units already complete are
    // still handed out, and the error comes after them.
    size_t unitsBefore = 0;                // access units delivered before the error
    WindowLimits limits = {};
};

// Uses the default four-byte start codes, with no zeros in front, so the first NAL unit is the one
// that messages place "at byte 0".
Bytes Stream(std::initializer_list<Bytes> units)
{
    AnnexBStream s;
    for (const Bytes& unit : units) {
        s.Add(unit);
    }
    return s.Data();
}

class AnnexBError : public ::testing::TestWithParam<ErrorCase> {};

// Reads five bytes at a time, so that an error is found the same way when the faulty NAL unit
// arrives in pieces.
TEST_P(AnnexBError, NamesTheFileAndTheProblem)
{
    const ErrorCase& c = GetParam();
    const AccessUnitRun result = ReadAll(c.make(), 5, c.limits);
    EXPECT_EQ(result.last, ReadStatus::Failed);
    EXPECT_EQ(result.units.size(), c.unitsBefore);
    // rfind with position 0 can match only at the start, so this asks that the message begin with
    // the file name.
    EXPECT_EQ(result.error.rfind("in.h264: ", 0), 0u) << result.error;
    for (const std::string& part : c.messageParts) {
        EXPECT_NE(result.error.find(part), std::string::npos) << result.error << "\nlacks: " << part;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnexBError,
    ::testing::Values(
        ErrorCase{"Empty", [] { return Bytes{}; }, {"the file is empty"}},
        ErrorCase{"NotAnnexB",
                  [] { return Bytes{0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}; },
                  {"not an H.264 or HEVC Annex B stream", "start code"}},
        ErrorCase{
            "OnlyZeros", [] { return Bytes(100, 0); }, {"not an H.264 or HEVC Annex B stream: it holds no start code"}},
        ErrorCase{"NoSps",
                  [] {
                      // Pictures ahead of their parameter sets are skipped, as the splitting cases
                      // show. When the stream ends without ever giving the sets, that turns into
                      // an error, not an empty result.
                      return Stream({PpsUnit(), SliceUnit(kIdr, 0, kSliceI)});
                  },
                  {"no sequence parameter set (SPS)"}},
        ErrorCase{"NoPps",
                  [] {
                      return Stream({BaselineSps(), SliceUnit(kIdr, 0, kSliceI)});
                  },
                  {"no picture parameter set (PPS)"}},
        // An MP4 track's width and height are 16 bits.
        ErrorCase{"PicturesWiderThanATrackHolds",
                  [] { return Stream({BaselineSps(4097, 1)}); },
                  {"the sequence parameter set at byte 0 gives pictures of 65552x16, more than the 65535 pixels "
                   "either way that an MP4 track holds"}},
        ErrorCase{"PicturesTallerThanATrackHolds",
                  [] { return Stream({BaselineSps(1, 4097)}); },
                  {"the sequence parameter set at byte 0 gives pictures of 16x65552"}},
        ErrorCase{"NoPicture",
                  [] {
                      return Stream({BaselineSps(), PpsUnit(), SeiUnit()});
                  },
                  {"no picture"}},
        ErrorCase{"SpsCutShort",
                  [] {
                      // 0x67 is the header of an SPS, 0x42 its profile_idc 66 and 0x00 the
                      // constraint flags. The NAL unit stops before level_idc.
                      return Stream({Bytes{0x67, 0x42, 0x00}, PpsUnit(), SliceUnit(kIdr, 0, kSliceI)});
                  },
                  {"the sequence parameter set at byte 0 is cut short"}},
        ErrorCase{"ForbiddenBit",
                  [] {
                      // 0xE7 is 1110 0111: the low five bits say type 7, an SPS, but the top bit,
                      // forbidden_zero_bit, is set.
                      return Stream({BaselineSps(), Bytes{0xE7, 0x42}});
                  },
                  {"forbidden_zero_bit", "not H.264"}},
        ErrorCase{"SliceOfAPictureParameterSetNotGiven",
                  [] {
                      // The first picture is complete and delivered, hence the 1 below. The good
                      // slice after the faulty one is never reached, because the error ends the
                      // reading.
                      return Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI),
                                     SliceUnit(SliceFields{.ppsId = 3}), SliceUnit(kNonIdr, 0, kSliceP)});
                  },
                  {"the slice header at byte", "refers to a picture parameter set that the stream has not given"},
                  1},
        ErrorCase{"PictureParameterSetCutShort",
                  [] {
                      // The payload is 0100 0000: a single one bit with only zeros after it, too
                      // few bits for the fields a PPS must have.
                      return Stream({BaselineSps(), MakeNalUnit(8, Bytes{0x80 >> 1}), SliceUnit(kIdr, 0, kSliceI)});
                  },
                  {"the picture parameter set at byte", "is cut short"}},
        ErrorCase{"LaterSequenceParameterSetInvalid",
                  [] {
                      // The field takes the coded value, log2_max_frame_num_minus4. 13 would mean
                      // frame_num of 17 bits and is the first value past the limit of 12. An SPS
                      // is thus checked wherever it stands, not just at the start of the stream.
                      return Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI),
                                     SpsUnit({.log2MaxFrameNum = 13}), SliceUnit(kIdr, 0, kSliceI)});
                  },
                  {"the sequence parameter set at byte", "log2_max_frame_num_minus4 above 12"},
                  1},
        ErrorCase{"InvalidSliceType",
                  [] {
                      // slice_type runs from 0 to 9, so 10 is the first value that is not allowed.
                      return Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, 10)});
                  },
                  {"invalid slice_type 10"}},
        ErrorCase{"AccessUnitTooLarge",
                  [] {
                      // The window starts at 1024 bytes and may grow to 4096, which a slice of
                      // 5000 bytes exceeds. The limit is what keeps a single unit from taking
                      // memory without bound.
                      return Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI, 5000)});
                  },
                  {"the access unit at byte 0 is larger than 4096 bytes"},
                  0,
                  {1024, 4096}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnnexBReader, ErrorsGiveTheOffsetOfTheNalUnit)
{
    AnnexBStream s;
    s.Add(BaselineSps());
    s.Add(PpsUnit());
    s.Add(SliceUnit(kIdr, 0, kSliceI));
    s.Add(SliceUnit(kNonIdr, 0, kSliceP), 3);
    const size_t wrongSlice = s.Add(SliceUnit(SliceFields{.ppsId = 7}), 3);
    const AccessUnitRun run = ReadAll(s.Data());
    // The offset is that of the start code, not of the header byte after it, in line with the SPS
    // "at byte 0" in the cases above.
    EXPECT_NE(run.error.find("the slice header at byte " + std::to_string(s.StartOf(wrongSlice)) + " refers to"),
              std::string::npos)
        << run.error;
}

// Each access unit comes with its first slice's header and the SPS that
// slice refers to: the SPS in force for it, a later one of the same id
// replacing the first, as it does for a decoder.
TEST(AnnexBReader, GivesEachUnitItsFirstSliceAndItsSequence)
{
    // log2MaxPocLsb is the coded value less 4, so 2 gives pic_order_cnt_lsb six bits, enough for
    // the 8 and 4 used below. SliceUnit gets the same fields as the SPS, because they set the
    // width of what it writes in the header.
    const SpsFields lsb{.pocType = 0, .log2MaxPocLsb = 2};
    const SpsFields larger{.pocType = 0, .log2MaxPocLsb = 2, .widthInMacroblocks = 40, .heightInMapUnits = 30};
    AnnexBStream s;
    s.Add(SpsUnit(lsb));
    s.Add(PpsUnit());
    s.Add(SliceUnit({.nalType = 5, .referenceIdc = 3, .sliceType = kSliceI}, lsb));
    s.Add(SliceUnit({.frameNum = 1, .pocLsb = 8}, lsb));
    s.Add(SliceUnit({.referenceIdc = 0, .sliceType = kSliceB, .frameNum = 2, .pocLsb = 4}, lsb));
    // The second slice of the B picture. It adds no unit, and its macroblock 150 must not show up
    // as the unit's firstSlice.
    s.Add(SliceUnit({.referenceIdc = 0, .firstMbInSlice = 150, .sliceType = kSliceB, .frameNum = 2, .pocLsb = 4}, lsb));
    // No PPS follows: the one already given names the SPS by its id, so the last picture must pick
    // up the new SPS through it.
    s.Add(SpsUnit(larger));
    s.Add(SliceUnit({.nalType = 5, .referenceIdc = 3, .sliceType = kSliceI, .idrPicId = 1}, larger));
    MemoryByteSource source(s.Data(), 5);
    AnnexBReader reader(source, "in.h264");
    std::vector<H264SliceHeader> slices;
    std::vector<uint32_t> widths;
    VideoAccessUnit unit;
    while (reader.ReadAccessUnit(unit) == ReadStatus::Ready) {
        ASSERT_TRUE(H264Of(unit).firstSlice.has_value());
        ASSERT_NE(H264Of(unit).sequence, nullptr);
        // The header is copied and the width read out at once, before the next ReadAccessUnit
        // fills the unit again.
        slices.push_back(*H264Of(unit).firstSlice);
        widths.push_back(H264Of(unit).sequence->width);
    }
    ASSERT_EQ(reader.Error(), "");
    ASSERT_EQ(slices.size(), 4u) << "B-slices are pictures like any other";
    EXPECT_EQ(slices[1].picOrderCntLsb, 8u);
    EXPECT_EQ(slices[2].sliceType, SliceType::B);
    EXPECT_EQ(slices[2].firstMbInSlice, 0u) << "the first slice's header, not the last's";
    EXPECT_EQ(slices[3].idrPicId, 1u);
    // The default 20 macroblocks make 320 pixels, and the 40 of the second SPS make 640 from its
    // own picture on, not before.
    EXPECT_EQ(widths, (std::vector<uint32_t>{320, 320, 320, 640}));
    EXPECT_EQ(reader.StreamFacts().width, 320u) << "the first SPS describes the stream";
}

// Units held back by the caller stay in the window while later ones are
// read, through a window far smaller than the stream.
TEST(AnnexBReader, KeepsWhatTheCallerHoldsBack)
{
    AnnexBStream s;
    s.Add(BaselineSps());
    s.Add(PpsUnit());
    for (int i = 0; i < 200; ++i) {
        s.Add(SliceUnit(i % 50 == 0 ? kIdr : kNonIdr, 0, kSliceP, 300 + i));
    }
    MemoryByteSource source(s.Data(), 100);
    AnnexBReader reader(source, "in.h264", {1024, 64 << 10});
    struct Held {
        uint64_t offset;
        Bytes bytes;
    };
    std::vector<Held> held;
    VideoAccessUnit unit;
    size_t checked = 0;
    while (reader.ReadAccessUnit(unit) == ReadStatus::Ready) {
        // The bytes are copied because the reader may move its window on the next read; the copy
        // is what the window is compared with later.
        held.push_back({unit.offset, Bytes(unit.bytes.begin(), unit.bytes.end())});
        // Three units held at a time: the oldest is checked and let go.
        if (held.size() > 3) {
            // With units 0 to 3 read, unit 0 is checked and everything from unit 1 on is kept.
            // After unit 4 the one to check is unit 1, still kept by the call before. KeepFrom
            // must therefore name the unit that the next round checks, not the newest.
            const Held& oldest = held[held.size() - 4];
            const std::span<const uint8_t> again = reader.Bytes(oldest.offset, oldest.bytes.size());
            ASSERT_EQ(Bytes(again.begin(), again.end()), oldest.bytes) << "unit at byte " << oldest.offset;
            ++checked;
            reader.KeepFrom(held[held.size() - 3].offset);
        } else {
            // Until four units have been read nothing is let go, so the limit stays at the first
            // unit.
            reader.KeepFrom(held.front().offset);
        }
    }
    EXPECT_EQ(reader.Error(), "");
    // Checks start with the fourth of the 200 units, and the last three are never checked: 200 - 3
    // = 197.
    EXPECT_EQ(checked, 197u);
}

// A stream that ends inside its last access unit: what there is of it is
// handed out, and the reader says it is incomplete where it can tell.
struct EndCase {
    const char* name;
    std::function<Bytes()> make;
    size_t units;
    bool incomplete;
    size_t lastUnitBytes; // 0: to the end of the stream
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it, it would dump
// the raw bytes of the struct, including pointers that differ from run to run.
void PrintTo(const EndCase& row, std::ostream* out)
{
    *out << row.name;
}

// Pictures of 2x2 macroblocks, each in the given number of slices.
Bytes SlicedPictures(std::initializer_list<int> slicesPerPicture)
{
    AnnexBStream s;
    s.Add(BaselineSps(2, 2));
    s.Add(PpsUnit());
    for (const int slices : slicesPerPicture) {
        for (int i = 0; i < slices; ++i) {
            // Slice i starts at macroblock i, so four slices cover the 2x2 picture, and the 0 of
            // the next round opens a new one.
            s.Add(SliceUnit(kIdr, static_cast<uint32_t>(i), kSliceI));
        }
    }
    return s.Data();
}

Bytes WithTail(std::initializer_list<uint8_t> tail)
{
    Bytes bytes = Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI), SliceUnit(kNonIdr, 0, kSliceP)});
    bytes.insert(bytes.end(), tail);
    return bytes;
}

class AnnexBEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(AnnexBEnd, KeepsTheLastUnitAndSaysWhetherItIsCutShort)
{
    const EndCase& c = GetParam();
    const Bytes bytes = c.make();
    MemoryByteSource source(bytes, 5);
    AnnexBReader reader(source, "in.h264");
    VideoAccessUnit unit;
    size_t units = 0;
    uint64_t lastEnd = 0;
    ReadStatus status = ReadStatus::Ready;
    // The status is kept so that the check below can tell End from Failed; LastUnitIncomplete is
    // asked only once the stream has ended.
    while ((status = reader.ReadAccessUnit(unit)) == ReadStatus::Ready) {
        ++units;
        lastEnd = unit.offset + unit.bytes.size();
    }
    ASSERT_EQ(status, ReadStatus::End) << reader.Error();
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(reader.LastUnitIncomplete(), c.incomplete);
    // lastUnitBytes is the count of bytes after the last unit: 4 when a bare start code is
    // dropped, 0 when the unit runs to the very end.
    EXPECT_EQ(lastEnd, bytes.size() - c.lastUnitBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnnexBEnd,
                         ::testing::Values(EndCase{"Complete", [] { return WithTail({}); }, 2, false, 0},
                                           EndCase{"AllSlicesOfEachPicture",
                                                   [] {
                                                       return SlicedPictures({4, 4, 4});
                                                   },
                                                   3, false, 0},
                                           EndCase{"TwoOfFourSlices",
                                                   [] {
                                                       // Both slices of the last picture are whole, and a
                                                       // slice header does not say how many macroblocks it
                                                       // covers, so what is missing shows only against the
                                                       // four slices of the pictures before.
                                                       return SlicedPictures({4, 4, 2});
                                                   },
                                                   3, true, 0},
                                           EndCase{"FewerSlicesFromTheStart",
                                                   [] {
                                                       // A short picture earlier on says nothing about the
                                                       // end: only the last unit is judged, and it has more
                                                       // slices than the one before.
                                                       return SlicedPictures({2, 4});
                                                   },
                                                   2, false, 0},
                                           // The dangling start code goes; nothing of the NAL unit it began is left.
                                           EndCase{"EndsAfterAStartCode",
                                                   [] {
                                                       return WithTail({0, 0, 0, 1});
                                                   },
                                                   2, true, 4},
                                           EndCase{"EndsInsideASliceHeader",
                                                   [] {
                                                       // Eight zero bits never finish the Exp-Golomb code
                                                       // of first_mb_in_slice, so no new picture can be
                                                       // recognised. The fragment stays with the IDR unit,
                                                       // which makes one unit that reaches the end of the
                                                       // stream.
                                                       return Stream({BaselineSps(), PpsUnit(),
                                                                      SliceUnit(kIdr, 0, kSliceI),
                                                                      MakeNalUnit(kNonIdr, Bytes{0x00})});
                                                   },
                                                   1, true, 0},
                                           // Whole up to slice_type, cut in frame_num: a picture
                                           // without the rest of its header.
                                           EndCase{"EndsInsideTheHeaderAfterTheSliceType",
                                                   [] {
                                                       // 0xE0 is 111 and five zeros. Each one bit is a
                                                       // whole Exp-Golomb code of 0: first_mb_in_slice 0,
                                                       // slice_type 0 (P) and pic_parameter_set_id 0. That
                                                       // is enough to open a second unit.
                                                       return Stream({BaselineSps(), PpsUnit(),
                                                                      SliceUnit(kIdr, 0, kSliceI),
                                                                      MakeNalUnit(kNonIdr, Bytes{0xE0})});
                                                   },
                                                   2, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancelled source (an interrupt) ends the stream inside the access unit
// being read: its end was not seen, so it is left out and said to be.
struct CancelCase {
    const char* name;
    std::function<Bytes()> make;
    size_t units;
    // True when a picture had begun and was dropped.
    bool leftOut;
};

void PrintTo(const CancelCase& row, std::ostream* out)
{
    *out << row.name;
}

class AnnexBCancel : public ::testing::TestWithParam<CancelCase> {};

// The same bytes give two units in the Complete case above, where a real end of file closes the
// last one. After a cancel more of it might have followed, so it may not be handed out.
TEST_P(AnnexBCancel, LeavesOutTheUnitWhoseEndWasNotSeen)
{
    const CancelCase& c = GetParam();
    const Bytes bytes = c.make();
    CancelledAtTheEnd source(bytes, 5);
    const AccessUnitRun result = ReadAccessUnits(source);
    // Cancelling is an ordinary end, not a failure: the units read so far remain usable.
    ASSERT_EQ(result.last, ReadStatus::End) << result.error;
    EXPECT_EQ(result.units.size(), c.units);
    EXPECT_EQ(result.leftOut, c.leftOut);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnnexBCancel,
    ::testing::Values(CancelCase{"InsideTheLastPicture", [] { return WithTail({}); }, 1, true},
                      CancelCase{"AsTheNextPictureBegins",
                                 [] {
                                     // The bytes after the start code open a slice at macroblock
                                     // 0. That shows the end of the second picture, so two units
                                     // are handed out and just the third, barely begun, is left
                                     // out.
                                     return WithTail({0, 0, 1, 0x41, 0xE0});
                                 },
                                 2, true},
                      // A delimiter alone is no picture to leave out.
                      CancelCase{
                          "AfterADelimiter",
                          [] {
                              return Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI), DelimiterUnit()});
                          },
                          1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An endless run of zero bytes, such as /dev/zero gives.
class ZeroSource final : public ByteSource {
public:
    // Fills whatever it is asked for and reports neither an end nor an error, so nothing but the
    // reader's own limit can stop the reading.
    std::optional<size_t> Read(std::span<uint8_t> destination) override
    {
        std::fill(destination.begin(), destination.end(), uint8_t{0});
        read += destination.size();
        return destination.size();
    }
    uint64_t read = 0;
};

TEST(AnnexBReader, GivesUpOnAStreamWithoutAStartCodeInItsFirst64MiB)
{
    ZeroSource zeros;
    AnnexBReader reader(zeros, "zero");
    VideoAccessUnit unit;
    EXPECT_EQ(reader.ReadAccessUnit(unit), ReadStatus::Failed);
    EXPECT_EQ(reader.Error(), "zero: not an H.264 or HEVC Annex B stream: no start code in its first 64 MiB");
    EXPECT_GE(zeros.read, uint64_t{64} << 20);
    // The 8 MiB above the limit leave room for what the reader fetches ahead in its last reads;
    // the exact total is not fixed.
    EXPECT_LT(zeros.read, uint64_t{72} << 20);
}

TEST(AnnexBReader, TakesAnyRunOfLeadingZerosUpTo64MiB)
{
    const Bytes stream = Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI)});
    Bytes bytes((size_t{64} << 20) - 3, 0);
    bytes.insert(bytes.end(), stream.begin() + 1, stream.end()); // its 01 is the last byte of the 64 MiB
    const AccessUnitRun result = ReadAll(bytes);
    ASSERT_EQ(result.last, ReadStatus::End) << result.error;
    ASSERT_EQ(result.units.size(), 1u);
    // The unit takes in the zero_byte before 00 00 01. With the 01 at byte 64 MiB - 1, its
    // four-byte start code begins at 64 MiB - 4, and the zeros before that are dropped.
    EXPECT_EQ(result.offsets[0], (uint64_t{64} << 20) - 4);
}

// Reads the first `failAfter` bytes of `bytes`, then fails.
class FailingSource final : public ByteSource {
public:
    // Keeps a reference, so the bytes must outlive the source. failAfter must not exceed their
    // size, or Read would come to return 0, the end of the stream, in place of the failure.
    FailingSource(const Bytes& bytes, size_t failAfter) : bytes(bytes), left(failAfter) {}
    std::optional<size_t> Read(std::span<uint8_t> destination) override
    {
        if (left == 0) {
            // No value means a read error, whereas a count of 0 means the end; the reader has to
            // keep the two apart.
            return std::nullopt;
        }
        // Never more than what is left before the failure, what the caller has room for and what
        // the bytes still hold.
        const size_t count = std::min({left, destination.size(), bytes.size() - position});
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(position), count, destination.begin());
        position += count;
        left -= count;
        return count;
    }

private:
    const Bytes& bytes;
    size_t position = 0;
    size_t left;
};

TEST(AnnexBReader, ReportsAReadErrorWithItsOffset)
{
    const Bytes bytes = Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI, 3000)});
    FailingSource source(bytes, 1000);
    const AccessUnitRun result = ReadAccessUnits(source, {256, 1 << 20});
    EXPECT_EQ(result.last, ReadStatus::Failed);
    // 1000 is the number of bytes the source delivered before it failed, which falls inside the
    // 3000-byte slice and past the first window of 256.
    EXPECT_EQ(result.error, "in.h264: reading failed at byte 1000");
}

TEST(AnnexBReader, ReportsMemoryThatCannotBeHad)
{
    const Bytes bytes = Stream({BaselineSps(), PpsUnit(), SliceUnit(kIdr, 0, kSliceI, 3000)});
    ScopedFaults faults;
    // Set after the stream has been built and before the reader exists, so it is the reader's own
    // allocation that fails.
    InjectFault(FaultSite::HeapAlloc, 0, -1);
    const AccessUnitRun result = ReadAll(bytes);
    // Running out of memory must come back as a status with a message, like any other failure, and
    // not as an exception.
    EXPECT_EQ(result.last, ReadStatus::Failed);
    EXPECT_NE(result.error.find("out of memory"), std::string::npos) << result.error;
}

} // namespace
} // namespace orvelle::test
