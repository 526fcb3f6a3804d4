// The test helpers are themselves checked: a splitter that drops a NAL unit or
// a box reader that misreads a size would make every later check meaningless.
#include "tests/support/box_reader.h"
#include "tests/support/bytes.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/encoded_samples.h"
#include "tests/support/fragment_index.h"
#include "tests/support/media.h"
#include "tests/support/process.h"
#include "tests/support/readers.h"
#include "tests/support/recorded_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace orvelle::test {
namespace {

// Copies the viewed bytes into a vector, because std::span has no equality operator for EXPECT_EQ
// to use.
Bytes Nal(std::span<const uint8_t> unit)
{
    return Bytes(unit.begin(), unit.end());
}

TEST(AnnexBSplitter, TellsThreeAndFourByteStartCodesApartAndDropsTrailingZeros)
{
    // Five zeros stand between 0xCE and the last 1. The final three belong to the four-byte start
    // code, and the two before them are trailing zeros that must not end up in the second unit.
    const Bytes stream = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0x00, 0x00, 0, 0, 0, 1, 0x65, 0x88};
    const std::vector<NalUnit> units = SplitNalUnits(stream);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].startCodeLength, 4);
    EXPECT_EQ(Nal(units[0].bytes), (Bytes{0x67, 0x42}));
    EXPECT_EQ(units[1].startCodeLength, 3);
    EXPECT_EQ(Nal(units[1].bytes), (Bytes{0x68, 0xCE}));
    EXPECT_EQ(units[2].startCodeLength, 4);
    // The type is the low five bits of the first byte: 0x65 & 0x1F is 5, an IDR slice.
    EXPECT_EQ(units[2].Type(), 5);
}

TEST(AnnexBSplitter, GroupsSlicesIntoAccessUnitsAtPictureStarts)
{
    // SPS, PPS, IDR slice (first_mb 0), a second slice of the same picture
    // (first_mb 1: code "010"), then a non-IDR picture.
    const Bytes stream = {0, 0,    0,    1, 0x67, 0x42, 0,    0,    0, 1, 0x68, 0xCE, 0,    0,
                          1, 0x65, 0x88, 0, 0,    1,    0x65, 0x40, 0, 0, 0,    1,    0x41, 0x9A};
    // The first bit of 0x9A is 1, the code for first_mb 0, so the last slice opens a second
    // picture; 0x40 starts with 010 and stays in the first.
    const std::vector<AccessUnit> units = SplitAccessUnits(stream);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].nalUnits.size(), 4u);
    EXPECT_TRUE(units[0].IsIdr());
    EXPECT_FALSE(units[1].IsIdr());
    // The SPS and PPS count among the four NAL units but are left out of the length-prefixed form,
    // where each two-byte slice follows a four-byte length.
    EXPECT_EQ(LengthPrefixed(units[0]), (Bytes{0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 2, 0x65, 0x40}));
    // Back in Annex B, each NAL unit keeps the start code it came with.
    EXPECT_EQ(AnnexBBytes(units[0]), Bytes(stream.begin(), stream.begin() + 22));
    // The second picture starts at byte 22: two units of 6 bytes with four-byte start codes, then
    // two of 5 bytes with three-byte ones.
    EXPECT_EQ(AnnexBBytes(units[1]), Bytes(stream.begin() + 22, stream.end()));
}

TEST(AnnexBSplitter, RewritesEveryStartCodeToOneLength)
{
    // The input mixes both start code lengths and has one spare zero after 0xCE, which neither
    // rewritten stream may keep.
    const Bytes stream = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(WithStartCodes(stream, 3), (Bytes{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}));
    EXPECT_EQ(WithStartCodes(stream, 4),
              (Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88}));
}

TEST(AnnexBSplitter, RefusesBytesWithoutStartCode)
{
    // These could be the bytes of an SPS, but no 00 00 01 comes before them. An exception keeps
    // such input from passing as a stream that merely has no units.
    const Bytes stream = {0x67, 0x42, 0x00, 0x1E};
    EXPECT_THROW(SplitNalUnits(stream), std::runtime_error);
}

TEST(AdtsSplitter, StripsHeadersWithAndWithoutCrcAndBuildsTheConfiguration)
{
    // AAC LC, 44.1 kHz (index 4), 2 channels; a 7-byte header with 2 payload
    // bytes, then a 9-byte header (CRC present) with 1 payload byte.
    const Bytes stream = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x3F, 0xFC, 0xAA, 0xBB, 0xFF,
                          0xF0, 0x50, 0x80, 0x01, 0x5F, 0xFC, 0x12, 0x34, 0xCC};
    // The 13-bit frame length counts the header too. In the first frame 0x01 and the top three
    // bits of 0x3F give 1 * 8 + 1 = 9, which is 7 + 2; in the second 0x5F gives 8 + 2 = 10, which
    // is 9 + 1.
    const AdtsFrames frames = SplitAdts(stream);
    ASSERT_EQ(frames.frames.size(), 2u);
    EXPECT_EQ(Nal(frames.frames[0]), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(Nal(frames.frames[1]), (Bytes{0xCC}));
    EXPECT_EQ(frames.sampleRate, 44100u);
    EXPECT_EQ(frames.channels, 2u);
    // Five bits of object type 2, four of rate index 4 and four of channel count 2, then three
    // zero bits: 00010 0100 0010 000 is 0x12 0x10.
    EXPECT_EQ(frames.audioSpecificConfig, (std::array<uint8_t, 2>{0x12, 0x10}));
}

TEST(AdtsSplitter, RefusesAFrameLongerThanTheStream)
{
    // The length field reads 2 * 8 + 0 = 16, but the stream ends after 8 bytes.
    const Bytes stream = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0xAA};
    EXPECT_THROW(SplitAdts(stream), std::runtime_error);
}

TEST(BoxReader, ReadsPlainAndLargeSizesAndSizeZeroAtTheEnd)
{
    const std::filesystem::path path = OutputDirectory("support") / "boxes.bin";
    // Three ways to give a size: ftyp states 12 outright; free has 1 in the size field and its
    // real size, 17, in the eight bytes after the type; mdat has 0, which means it runs to the end
    // of the file.
    const Bytes file = {0, 0, 0, 12, 'f', 't', 'y', 'p', 'i',  's', 'o', 'm', 0, 0,   0,   1,   'f', 'r', 'e', 'e',
                        0, 0, 0, 0,  0,   0,   0,   17,  0x55, 0,   0,   0,   0, 'm', 'd', 'a', 't', 1,   2,   3};
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());

    const std::vector<Box> boxes = TopLevelBoxes(path);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].type, "free");
    EXPECT_EQ(boxes[1].headerSize, 16u);
    EXPECT_EQ(boxes[1].size, 17u);
    // 12 bytes of ftyp and 17 of free put mdat at 29, and the 40-byte file leaves it 11.
    EXPECT_EQ(boxes[2].offset, 29u);
    EXPECT_EQ(boxes[2].size, 11u);

    // The payload is a span and owns no bytes, so the storage has to outlive the box.
    std::vector<uint8_t> storage;
    const Box free = LoadTopLevelBox(path, "free", storage);
    EXPECT_EQ(Nal(free.payload), (Bytes{0x55}));
}

TEST(BoxReader, RefusesAChildThatRunsPastItsParent)
{
    // The child claims 9 bytes while the parent, 16 bytes with an 8-byte header, has only 8 left
    // for it.
    const Bytes moov = {0, 0, 0, 16, 'm', 'o', 'o', 'v', 0, 0, 0, 9, 't', 'r', 'a', 'k'};
    const Box root{"moov", 0, moov.size(), 8, std::span<const uint8_t>(moov).subspan(8)};
    EXPECT_THROW(Children(root), std::runtime_error);
}

TEST(FieldReader, ReadsBigEndianAndRefusesToRunPastTheEnd)
{
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    FieldReader reader{std::span<const uint8_t>(bytes)};
    EXPECT_EQ(reader.U16(), 0x0102u);
    EXPECT_EQ(reader.U24(), 0x030405u);
    // The two reads above took 5 of the 7 bytes, so a four-byte read finds only 2.
    EXPECT_THROW(reader.U32(), std::runtime_error);
}

TEST(GeneratedMedia, VideoSplitsIntoOneAccessUnitPerFrameWithParameterSetsFirst)
{
    // With a key frame every 10 pictures, the 30 frames have IDR pictures at 0, 10 and 20.
    const H264Options options{.width = 160, .height = 96, .framesPerSecond = 25, .frames = 30, .keyFrameInterval = 10};
    const Bytes stream = ReadFileBytes(H264Stream(options));
    const std::vector<AccessUnit> units = SplitAccessUnits(stream);
    ASSERT_EQ(units.size(), 30u);
    EXPECT_TRUE(units[0].IsIdr());
    EXPECT_TRUE(units[10].IsIdr());
    EXPECT_FALSE(units[1].IsIdr());
    const ParameterSets sets = FindParameterSets(stream);
    EXPECT_EQ(sets.sequence[0] & 0x1F, 7);
    EXPECT_EQ(sets.picture[0] & 0x1F, 8);

    // Made once per options: the samples are the access units in Annex B.
    const EncodedVideo& encoded = EncodedVideoOf(options);
    // Comparing addresses shows that the second call returns the same object and encodes nothing
    // anew, so checks may call EncodedVideoOf freely.
    EXPECT_EQ(&EncodedVideoOf(options), &encoded);
    EXPECT_EQ(encoded.stream, stream);
    ASSERT_EQ(encoded.samples.size(), units.size());
    EXPECT_EQ(encoded.samples[10], AnnexBBytes(units[10]));
    EXPECT_TRUE(encoded.units[10].IsIdr());
}

class GeneratedAudio : public ::testing::TestWithParam<AacOptions> {};

TEST_P(GeneratedAudio, SplitsIntoFramesWithTheRequestedRateAndChannels)
{
    const AacOptions options = GetParam();
    const Bytes stream = ReadFileBytes(AdtsStream(options));
    const AdtsFrames frames = SplitAdts(stream);
    EXPECT_EQ(frames.sampleRate, static_cast<uint32_t>(options.sampleRate));
    EXPECT_EQ(frames.channels, static_cast<uint32_t>(options.channels));
    // Whole frames of 1024 samples that fit the asked time: one second gives 43 at 44100 Hz and 46
    // at 48000 Hz. The encoder's priming and the padding of the last frame may add some, so up to
    // three more are accepted.
    const size_t expected = static_cast<size_t>(options.sampleRate) * options.milliseconds / 1000 / 1024;
    EXPECT_GE(frames.frames.size(), expected);
    EXPECT_LE(frames.frames.size(), expected + 3);

    const EncodedAudio& encoded = EncodedAudioOf(options);
    ASSERT_EQ(encoded.samples.size(), frames.frames.size());
    // SplitAdts has stripped the headers from its frames, so equality here means that the encoded
    // samples are raw AAC frames without ADTS headers.
    EXPECT_EQ(encoded.samples.back(), Nal(frames.frames.back()));
}

INSTANTIATE_TEST_SUITE_P(RatesAndLayouts, GeneratedAudio,
                         ::testing::Values(AacOptions{44100, 1, 1000}, AacOptions{44100, 2, 1000},
                                           AacOptions{48000, 1, 1000}, AacOptions{48000, 2, 1000}));

TEST(OutsideReaders, AgreeOnAFileThatFfmpegMade)
{
    // FragmentReader's test reads this file again as its example of a movie without fragments, so
    // a new name has to be changed there too.
    const std::filesystem::path path = OutputDirectory("support") / "reference.mp4";
    const H264Options options{.width = 160, .height = 96, .framesPerSecond = 25, .frames = 30, .keyFrameInterval = 10};
    // A raw H.264 stream has no container times, so -r 25 before the input sets the frame rate.
    // With -c copy the encoded pictures go into the file without being encoded again, and -y
    // replaces a file left under the same name.
    const CommandResult made =
        RunCommand("ffmpeg -nostdin -v error -y -r 25 -i " + ShellQuote(H264Stream(options).string()) + " -c copy " +
                   ShellQuote(path.string()));
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    const ProbedFile probed = Probe(path);
    ASSERT_EQ(probed.streams.size(), 1u);
    EXPECT_EQ(probed.streams[0].codecName, "h264");
    EXPECT_EQ(probed.streams[0].width, 160);
    EXPECT_EQ(probed.streams[0].readFrames, 30);
    EXPECT_EQ(ProbePackets(path, 0).size(), 30u);
    EXPECT_EQ(DecodeErrors(path), "");

    const ParsedMovie parsed = ParseWithMp4BoxJs(path);
    ASSERT_EQ(parsed.tracks.size(), 1u);
    EXPECT_EQ(parsed.tracks[0].samples, 30u);

    const GstreamerPlayback played = PlayWithGstreamer(path, {.video = true, .audio = false});
    EXPECT_EQ(played.errors, "");
    EXPECT_EQ(played.pictures, 30);
}

// The reader of fragments the crash tests rely on, against fragments that
// ffmpeg wrote: a fragment at every IDR picture, each sample where ffprobe
// finds it.
TEST(FragmentReader, ReadsTheFragmentsFfmpegWrites)
{
    const std::filesystem::path path = OutputDirectory("support") / "fragmented.mp4";
    const H264Options options{.width = 160, .height = 96, .framesPerSecond = 25, .frames = 30, .keyFrameInterval = 10};
    // The flags start a fragment at each key frame, write a movie box without samples up front and
    // count data offsets from each fragment's moof. With key frames at 0, 10 and 20 that makes
    // three fragments.
    const CommandResult made =
        RunCommand("ffmpeg -nostdin -v error -y -r 25 -i " + ShellQuote(H264Stream(options).string()) +
                   " -c copy -movflags frag_keyframe+empty_moov+default_base_moof " + ShellQuote(path.string()));
    ASSERT_EQ(made.exitCode, 0) << made.errors;

    const FragmentedMovie movie = ReadFragmentedMovie(path);
    EXPECT_EQ(movie.fragments, 3u);
    ASSERT_EQ(movie.tracks.size(), 1u);
    const std::vector<IndexedSample>& samples = movie.tracks[0].samples;
    const std::vector<ProbedPacket> packets = ProbePackets(path, 0);
    ASSERT_EQ(samples.size(), 30u);
    ASSERT_EQ(packets.size(), 30u);
    for (size_t i = 0; i < samples.size(); ++i) {
        // ffprobe gives positions from the start of the file, so the reader must have turned the
        // offsets relative to each moof into absolute ones.
        EXPECT_EQ(static_cast<int64_t>(samples[i].offset), packets[i].position) << i;
        EXPECT_EQ(static_cast<int64_t>(samples[i].size), packets[i].size) << i;
        EXPECT_EQ(samples[i].sync, packets[i].key) << i;
    }

    const GstreamerPlayback played = PlayWithGstreamer(path, {.video = true, .audio = false});
    EXPECT_EQ(played.errors, "");
    EXPECT_EQ(played.pictures, 30);
    EXPECT_THROW(ReadFragmentedMovie(OutputDirectory("support") / "reference.mp4"), std::runtime_error)
        << "a movie without mvex";
}

TEST(OutsideReaders, ReportWhatIsWrongWithAFileThatIsNoMovie)
{
    const std::filesystem::path path = OutputDirectory("support") / "not-a-movie.mp4";
    std::ofstream(path, std::ios::binary) << "not a movie at all";
    EXPECT_THROW(Probe(path), std::runtime_error);
    // Probe and ParseWithMp4BoxJs throw for such a file, while DecodeErrors and PlayWithGstreamer
    // return the message as text, so their callers have to compare it with the empty string.
    EXPECT_NE(DecodeErrors(path), "");
    EXPECT_THROW(ParseWithMp4BoxJs(path), std::runtime_error);
    EXPECT_NE(PlayWithGstreamer(path, {.video = true, .audio = false}).errors, "");
}

// Thirty pictures that ffmpeg puts into an MP4 file, with its `flags`.
std::filesystem::path MovieMadeByFfmpeg(const std::string& name, const std::string& flags = "")
{
    // Every movie lands in the same folder and ffmpeg overwrites, so tests that need their own
    // file must pass different names.
    const std::filesystem::path path = OutputDirectory("support") / name;
    const H264Options options{.width = 160, .height = 96, .framesPerSecond = 25, .frames = 30, .keyFrameInterval = 10};
    const CommandResult made =
        RunCommand("ffmpeg -nostdin -v error -y -r 25 -i " + ShellQuote(H264Stream(options).string()) + " -c copy " +
                   flags + " " + ShellQuote(path.string()));
    // Throws where the tests above use ASSERT_EQ, because GoogleTest's fatal assertions work only
    // in functions that return void.
    if (made.exitCode != 0) {
        throw std::runtime_error("ffmpeg could not make " + name + ": " + made.errors);
    }
    return path;
}

// The layout check the load suites rely on: a finished file is counted, a
// file with bytes beyond its boxes, with two movie boxes or with a sample
// outside mdat is not.
TEST(RecordedFileReader, CountsAFinishedFileAndRefusesOneThatIsNot)
{
    const std::filesystem::path path = MovieMadeByFfmpeg("recorded.mp4");
    const RecordedFile recorded = ReadRecordedFile(path);
    ASSERT_TRUE(recorded.readable) << recorded.problem;
    EXPECT_EQ(recorded.videoSamples, 30u);
    EXPECT_EQ(recorded.audioSamples, 0u);
    // Both sides are in the track's own time scale, so they can be compared without converting.
    EXPECT_EQ(static_cast<int64_t>(recorded.videoTicks), Probe(path).streams.at(0).durationTs);

    const Bytes bytes = ReadFileBytes(path);
    const std::filesystem::path trailing = OutputDirectory("support") / "recorded-trailing.mp4";
    Bytes withJunk = bytes;
    withJunk.insert(withJunk.end(), {'j', 'u', 'n', 'k'});
    WriteFileBytes(trailing, withJunk);
    const RecordedFile withTrailing = ReadRecordedFile(trailing);
    EXPECT_FALSE(withTrailing.readable);
    EXPECT_NE(withTrailing.problem, "");
    // The counts must be zero too, so that nobody takes part of an unreadable file for a result.
    EXPECT_EQ(withTrailing.videoSamples, 0u);

    // A second movie box: which one a reader takes is anyone's guess.
    const std::filesystem::path twoMovies = OutputDirectory("support") / "recorded-two-movies.mp4";
    const std::vector<Box> boxes = TopLevelBoxes(path);
    const auto moov = std::find_if(boxes.begin(), boxes.end(), [](const Box& box) { return box.type == "moov"; });
    ASSERT_NE(moov, boxes.end());
    Bytes withTwo = bytes;
    // Appending at the end moves no media data, so the chunk offsets in both movie boxes stay true
    // and only the count of movie boxes is wrong. The range comes from bytes, not withTwo, as a
    // vector must not insert from itself.
    withTwo.insert(withTwo.end(), bytes.begin() + static_cast<std::ptrdiff_t>(moov->offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(moov->offset + moov->size));
    WriteFileBytes(twoMovies, withTwo);
    EXPECT_EQ(ReadRecordedFile(twoMovies).problem, "2 movie boxes at the top level, not one");

    // The first chunk offset moved past the end of the file.
    Bytes moved = bytes;
    const std::string type = "stco";
    const auto stco = std::search(moved.begin(), moved.end(), type.begin(), type.end());
    ASSERT_NE(stco, moved.end());
    const auto firstOffset = stco + 4 + 4 + 4; // type, version and flags, entry count
    // The offset becomes 0xFFFFFFFF, far beyond this small file. No box changes its size, so the
    // earlier layout rules still hold and the check gets as far as the samples.
    std::fill(firstOffset, firstOffset + 4, 0xFF);
    const std::filesystem::path outside = OutputDirectory("support") / "recorded-outside.mp4";
    WriteFileBytes(outside, moved);
    const RecordedFile withOutside = ReadRecordedFile(outside);
    EXPECT_FALSE(withOutside.readable);
    EXPECT_EQ(withOutside.problem, "a sample lies outside mdat");
}

struct LayoutCase {
    const char* name;
    const char* ffmpegFlags;
    const char* paddingBefore; // the top-level box that the padding goes before; "" for the end
    const char* paddingType;   // "free" or "skip"
    // Otherwise from 8, a bare box header, up to 255, as only the lowest byte of the size is
    // written.
    uint32_t paddingSize;      // 0 for none
};

class RecordedFileLayout : public testing::TestWithParam<LayoutCase> {};

// Every valid order of the top-level boxes reads the same: the movie box
// after the media data or before it, and free or skip boxes between boxes or
// at the end, as libmp4v2 leaves one after the movie box. Padding goes only
// where it moves no media data, so the chunk offsets stay true.
TEST_P(RecordedFileLayout, ReadsTheSameSamples)
{
    const LayoutCase& c = GetParam();
    const std::filesystem::path made = MovieMadeByFfmpeg(std::string(c.name) + "-made.mp4", c.ffmpegFlags);
    Bytes bytes = ReadFileBytes(made);
    if (c.paddingSize > 0) {
        Bytes padding(c.paddingSize, 0);
        // Box sizes are big-endian, so the fourth byte is the lowest. The size includes the
        // header: 8 makes an empty box, 24 one with 16 zero bytes.
        padding[3] = static_cast<uint8_t>(c.paddingSize); // a size below 256
        std::copy_n(c.paddingType, 4, padding.begin() + 4);
        // The end of the file is the default, and it stands when paddingBefore is "", since no box
        // type matches that.
        uint64_t at = bytes.size();
        for (const Box& box : TopLevelBoxes(made)) {
            if (box.type == c.paddingBefore) {
                at = box.offset;
            }
        }
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), padding.begin(), padding.end());
    }
    // Named apart from the "-made" file that ffmpeg wrote, which stays as it was.
    const std::filesystem::path path = OutputDirectory("support") / (std::string(c.name) + ".mp4");
    WriteFileBytes(path, bytes);

    const RecordedFile recorded = ReadRecordedFile(path);
    ASSERT_TRUE(recorded.readable) << recorded.problem;
    EXPECT_EQ(recorded.videoSamples, 30u);
    EXPECT_EQ(Probe(path).streams.at(0).readFrames, 30) << "ffprobe reads the same file";
}

// +faststart puts the movie box ahead of the media data. The names serve as test names and as file
// names, so each must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, RecordedFileLayout,
                         testing::Values(LayoutCase{"MovieAfterTheMediaData", "", "", "free", 0},
                                         LayoutCase{"MovieFirst", "-movflags +faststart", "", "free", 0},
                                         LayoutCase{"FreeAfterTheMovie", "", "", "free", 8},
                                         LayoutCase{"SkipBeforeTheMovie", "", "moov", "skip", 24}),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
