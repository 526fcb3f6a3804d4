// The inputs as the streaming threads see them: units in decoding order,
// timed from their place in presentation order, with the media type their
// first unit gives.
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/video_input.h"

#include "tests/mp4mux/stream_fixtures.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvelle::test {
namespace {

// Drains an opened input and returns its units in the order NextUnit gave them. The loop ends at
// any status but Ready, so the end of the stream and a failure look alike here; a caller that must
// tell them apart checks Error() afterwards. Each unit's bytes are copied before the next call, so
// the tests compare these copies and not the bytes member of the returned units. The copies are
// appended: a vector passed in twice keeps those of the first stream in front.
std::vector<StreamUnit> AllUnits(ElementaryStream& stream, std::vector<Bytes>& bytes)
{
    std::vector<StreamUnit> units;
    StreamUnit unit;
    while (stream.NextUnit(unit) == ReadStatus::Ready) {
        bytes.emplace_back(unit.bytes.begin(), unit.bytes.end());
        units.push_back(unit);
    }
    return units;
}

// Open already knows the width and the subtype before a unit has been asked for, yet the drain
// that follows must still give the whole stream. If Open used up the unit it looked at, the count
// would be 4 and the sizes would not add up to stream.size().
TEST(VideoInput, HandsOutTheFirstUnitAgainAndTimesEveryUnitFromItsIndex)
{
    const Bytes stream = TinyH264Stream("IPPIP");
    MemoryByteSource source(stream, 7);
    // A frame at this rate lasts 333666.67 units of 100 ns. Adding up rounded durations would
    // drift, so the loop below asks for each time as computed from the index.
    const FrameRate rate{30000, 1001};
    VideoInput video(source, "v.h264", stream.size(), rate, 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    EXPECT_EQ(video.Facts().width, 16u);
    EXPECT_EQ(video.MediaType().subtype, MEDIASUBTYPE_H264);
    // A 16x16 picture without compression, and its headers.
    EXPECT_GE(video.ExpectedLargestUnit(), 384u);

    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> units = AllUnits(video, bytes);
    ASSERT_EQ(units.size(), 5u);
    // Together the access units are the whole stream, the parameter sets in the first.
    size_t total = 0;
    for (const Bytes& unit : bytes) {
        total += unit.size();
    }
    EXPECT_EQ(total, stream.size());
    EXPECT_GT(bytes[0].size(), bytes[1].size());
    for (size_t i = 0; i < units.size(); ++i) {
        // The stop is the start of the next index and not start plus a fixed duration, so
        // neighbours meet without a gap or overlap whichever way the two times round.
        EXPECT_EQ(units[i].start, FrameStartTime(rate, i)) << i;
        EXPECT_EQ(units[i].stop, FrameStartTime(rate, i + 1)) << i;
        EXPECT_EQ(units[i].sync, i == 0 || i == 3) << i;
    }
    EXPECT_EQ(video.UnitCount(), 5u);
    // With no reordering the unit handed out last is also the one presented last, so its stop is
    // the end of the track.
    EXPECT_EQ(video.Duration(), units.back().stop);
    EXPECT_EQ(video.BytesRead(), stream.size());
    EXPECT_EQ(video.TotalBytes(), stream.size());
}

TEST(AudioInput, TimesFramesOf1024SamplesAtTheStreamsRate)
{
    const Bytes stream = TinyAdtsStream(50, 4, 1); // 44.1 kHz, mono
    MemoryByteSource source(stream);
    AudioInput audio(source, "a.aac", stream.size(), 0);
    ASSERT_EQ(audio.Open(), S_OK) << audio.Error();
    EXPECT_EQ(audio.Configuration().sampleRate, 44100u);
    EXPECT_EQ(audio.MediaType().subtype, MEDIASUBTYPE_RAW_AAC1);

    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> units = AllUnits(audio, bytes);
    ASSERT_EQ(units.size(), 50u);
    EXPECT_EQ(bytes[0].size(), 100u); // the header stripped
    // Frame 0 carries 100 bytes and frame 49 carries 149, so the two ends of the stream cannot be
    // mistaken for each other.
    EXPECT_EQ(bytes[49].size(), 149u);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_TRUE(units[i].sync);
        // Each frame ends where its successor starts, and the last ends at Duration(). The
        // assertion is a fatal one, so a systematic error is reported once and not fifty times.
        ASSERT_EQ(units[i].stop, i + 1 < units.size() ? units[i + 1].start : audio.Duration());
    }
    // 49 frames of 1024 samples at 44.1 kHz, in 100 ns units, rounded.
    EXPECT_EQ(units[49].start, 11377778);
    // 50 * 1024 samples at 44100 Hz are 11609977.3 units and round down; the 49 frames above are
    // 11377777.8 and round up. The pair shows rounding to nearest, from the total sample count and
    // not frame by frame.
    EXPECT_EQ(audio.Duration(), 11609977);
}

// The stream that starts later is stamped from its delay on, as a capture
// graph stamps it; nothing else about its times changes.
TEST(FramedInputs, AStartTimeMovesEveryUnitAndTheEnd)
{
    // A quarter of a second, in units of 100 ns.
    constexpr REFERENCE_TIME delay = 2'500'000;
    const Bytes audioStream = TinyAdtsStream(50, 4, 1);
    MemoryByteSource audioSource(audioStream);
    AudioInput audio(audioSource, "a.aac", audioStream.size(), delay);
    ASSERT_EQ(audio.Open(), S_OK) << audio.Error();
    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> frames = AllUnits(audio, bytes);
    ASSERT_EQ(frames.size(), 50u);
    EXPECT_EQ(frames[0].start, delay);
    EXPECT_EQ(frames[49].start, delay + 11377778);
    // Duration() includes the delay: it is the time at which the track ends, not the length of
    // what it holds.
    EXPECT_EQ(audio.Duration(), delay + 11609977);

    const Bytes videoStream = TinyH264Stream("IPP");
    MemoryByteSource videoSource(videoStream);
    // No rate is given here and the stream has none either, so the input falls back to 30 fps,
    // which the expected times below rest on.
    VideoInput video(videoSource, "v.h264", videoStream.size(), std::nullopt, delay);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    EXPECT_EQ(video.ChosenFrameRate().source, FrameRateSource::Assumed) << "the tiny SPS has no VUI timing";
    // The vector still holds the 50 audio frames, so the pictures' bytes land behind them; this
    // part looks at the times alone.
    const std::vector<StreamUnit> pictures = AllUnits(video, bytes);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].start, delay);
    // Three frames at 30 fps are 1,000,000 units, so the last picture stops at 3,500,000.
    EXPECT_EQ(pictures[2].stop, delay + FrameStartTime(FrameRate{30, 1}, 3));
    EXPECT_EQ(video.Duration(), pictures[2].stop);
}

// Reordered pictures, as an encoder with B-frames writes them: the sample
// of each access unit goes out in decoding order, stamped with its picture's
// time in presentation order, once that is known.
SpsFields ReorderingSps(std::uint32_t reorderFrames, bool fieldCoded = false)
{
    // The timing of 1 unit at 50 ticks a second makes 25 fps, since a frame takes two ticks. With
    // pocType 0 the presentation order follows from the pocLsb that each slice carries. The first
    // restriction value is the number of pictures that may be decoded ahead of one that is
    // presented before them.
    SpsFields sps{
        .profile = 77,
        .pocType = 0,
        .log2MaxPocLsb = 2,
        .vui = VuiFields{.timing = H264Timing{1, 50, true}, .restriction = H264BitstreamRestriction{reorderFrames, 4}}};
    if (fieldCoded) {
        // Without frameMbsOnly a map unit covers two macroblock rows, so 8 units make 16 rows, or
        // 256 lines. The two fields have to change together.
        sps.frameMbsOnly = false;
        sps.heightInMapUnits = 8;
    }
    return sps;
}

// Builds the slice of one picture. The order count also goes into the first payload byte, so
// pictures of one group differ in content and a swapped pair shows when bytes are compared; the
// set top bit keeps that byte from being zero when pocLsb is 0.
SliceFields Picture(int nalType, int referenceIdc, std::uint32_t sliceType, std::uint32_t frameNum,
                    std::uint32_t pocLsb)
{
    return {.nalType = nalType,
            .referenceIdc = referenceIdc,
            .sliceType = sliceType,
            .frameNum = frameNum,
            .pocLsb = pocLsb,
            .data = {static_cast<std::uint8_t>(0x80 | pocLsb), 0x5A}};
}

TEST(VideoInput, DeliversInDecodingOrderTimedInPresentationOrder)
{
    // Two is the least that this order needs: b2 is decoded after P8 and B4, and both are
    // presented after it.
    const SpsFields sps = ReorderingSps(2);
    AnnexBStream s;
    s.Add(SpsUnit(sps));
    s.Add(PpsUnit());
    // I0 P8 B4 b2 b6 | IDR: I0 P4 b2, decoded in that order.
    const std::vector<SliceFields> pictures = {Picture(5, 3, kSliceI, 0, 0), Picture(1, 2, kSliceP, 1, 8),
                                               Picture(1, 2, kSliceB, 2, 4), Picture(1, 0, kSliceB, 3, 2),
                                               Picture(1, 0, kSliceB, 3, 6), Picture(5, 3, kSliceI, 0, 0),
                                               Picture(1, 2, kSliceP, 1, 4), Picture(1, 0, kSliceB, 2, 2)};
    // Index of each picture's slice among the NAL units of the stream, from which the expected
    // bytes of its sample are cut.
    std::vector<size_t> firstNal;
    for (const SliceFields& picture : pictures) {
        firstNal.push_back(s.Add(SliceUnit(picture, sps)));
    }
    MemoryByteSource source(s.Data(), 3);
    VideoInput video(source, "v.h264", s.Data().size(), std::nullopt, 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    EXPECT_EQ(video.ChosenFrameRate().source, FrameRateSource::Stream);
    const FrameRate rate{25, 1};
    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> units = AllUnits(video, bytes);
    // Checked before the count, because a failure part of the way would otherwise show merely as
    // too few units.
    ASSERT_EQ(video.Error(), "");
    ASSERT_EQ(units.size(), pictures.size());
    // Place of each decoded picture in presentation order. The order counts 0 8 4 2 6 sort to
    // places 0 4 2 1 3; the IDR starts the counts anew, so its 0 4 2 follow the five pictures
    // before it as 5 7 6.
    const std::vector<uint64_t> places = {0, 4, 2, 1, 3, 5, 7, 6};
    for (size_t i = 0; i < units.size(); ++i) {
        // Both ends of the range are included. The first sample starts at NAL unit 0 and so takes
        // in the SPS and PPS; each later one is its slice alone.
        const std::span<const uint8_t> expected = s.Unit(i == 0 ? 0 : firstNal[i], firstNal[i]);
        EXPECT_EQ(bytes[i], Bytes(expected.begin(), expected.end())) << "picture " << i;
        EXPECT_EQ(units[i].start, FrameStartTime(rate, places[i])) << "picture " << i;
        EXPECT_EQ(units[i].stop, FrameStartTime(rate, places[i] + 1)) << "picture " << i;
        EXPECT_EQ(units[i].sync, i == 0 || i == 5) << "picture " << i;
    }
    // The unit decoded last sits at place 6 and stops at place 7, so the end must come from the
    // latest stop of all and not from the last unit.
    EXPECT_EQ(video.Duration(), FrameStartTime(rate, 8));
}

TEST(VideoInput, JoinsTheTwoFieldsOfAFrameIntoOneSample)
{
    const SpsFields sps = ReorderingSps(1, true);
    AnnexBStream s;
    s.Add(SpsUnit(sps));
    s.Add(PpsUnit());
    SliceFields top = Picture(5, 3, kSliceI, 0, 0);
    top.fieldPic = true;
    // Same frame number as the top field and the opposite parity, which makes it the second half
    // of that frame and not a picture of its own.
    SliceFields bottom = Picture(1, 3, kSliceP, 0, 1);
    bottom.fieldPic = true;
    bottom.bottomField = true;
    s.Add(SliceUnit(top, sps));
    const size_t secondField = s.Add(SliceUnit(bottom, sps));
    // The order count jumps from 0 to 4, yet the frame is expected at place 1: the time comes from
    // the rank among the pictures, not from the size of the count.
    top = Picture(1, 2, kSliceP, 1, 4);
    top.fieldPic = true;
    bottom = Picture(1, 2, kSliceP, 1, 5);
    bottom.fieldPic = true;
    bottom.bottomField = true;
    const size_t nextFrame = s.Add(SliceUnit(top, sps));
    const size_t last = s.Add(SliceUnit(bottom, sps));
    MemoryByteSource source(s.Data());
    VideoInput video(source, "v.h264", s.Data().size(), std::nullopt, 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    std::vector<Bytes> bytes;
    const std::vector<StreamUnit> units = AllUnits(video, bytes);
    ASSERT_EQ(video.Error(), "");
    ASSERT_EQ(units.size(), 2u);
    const std::span<const uint8_t> firstFrame = s.Unit(0, secondField);
    const std::span<const uint8_t> secondFrame = s.Unit(nextFrame, last);
    EXPECT_EQ(bytes[0], Bytes(firstFrame.begin(), firstFrame.end()));
    EXPECT_EQ(bytes[1], Bytes(secondFrame.begin(), secondFrame.end()));
    // The first field alone decides this; the second is a P slice of NAL type 1.
    EXPECT_TRUE(units[0].sync);
    EXPECT_EQ(units[1].start, FrameStartTime(FrameRate{25, 1}, 1)) << "a field pair lasts a frame";
    EXPECT_EQ(video.UnitCount(), 2u);
}

TEST(VideoInput, SaysWhereThePictureSizeChanges)
{
    AnnexBStream s;
    // Sizes are given in macroblocks of 16 pixels: 20x15 is 320x240 and 40x30 is 640x480.
    s.Add(BaselineSps(20, 15));
    s.Add(PpsUnit());
    s.Add(IdrUnit());
    s.Add(SliceUnit());
    s.Add(SliceUnit());
    // A new SPS of the same id, another size, in force from the next IDR on;
    // then the sizes alternate, each change a frame later.
    for (int i = 0; i < 10; ++i) {
        // The single PPS above serves every SPS here because they share one id. Even rounds bring
        // the large size and odd ones the small, so each of the ten rounds is a change.
        s.Add(i % 2 == 0 ? BaselineSps(40, 30) : BaselineSps(20, 15));
        s.Add(IdrUnit());
    }
    MemoryByteSource source(s.Data());
    VideoInput video(source, "v.h264", s.Data().size(), std::nullopt, 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    std::vector<Bytes> bytes;
    // Three pictures before the loop and one IDR from each of its ten rounds.
    EXPECT_EQ(AllUnits(video, bytes).size(), 13u);
    EXPECT_EQ(video.SizeChangeCount(), 10u);
    // The list stops growing at this limit while the count above goes on, so the two figures are
    // checked apart.
    ASSERT_EQ(video.SizeChanges().size(), VideoInput::MostSizeChangesKept);
    const PictureSizeChange& first = video.SizeChanges()[0];
    // Frames are counted from 0, so the first IDR of the loop is frame 3.
    EXPECT_EQ(first.frame, 3u);
    EXPECT_EQ(first.fromWidth, 320u);
    EXPECT_EQ(first.fromHeight, 240u);
    EXPECT_EQ(first.toWidth, 640u);
    EXPECT_EQ(first.toHeight, 480u);
    EXPECT_EQ(video.SizeChanges()[1].frame, 4u);
    EXPECT_EQ(video.SizeChanges()[1].toWidth, 320u);
    EXPECT_EQ(video.Facts().width, 320u) << "the stream is still described by its first SPS";
}

TEST(VideoInput, RefusesAStreamThatReordersBeyondItsLimitNamingThePicture)
{
    const SpsFields sps = ReorderingSps(0);
    AnnexBStream s;
    s.Add(SpsUnit(sps));
    s.Add(PpsUnit());
    s.Add(SliceUnit(Picture(5, 3, kSliceI, 0, 0), sps));
    s.Add(SliceUnit(Picture(1, 2, kSliceP, 1, 8), sps));
    // B4 belongs before P8, but with a reorder limit of 0 nothing may be decoded ahead of a
    // picture presented before it.
    const size_t early = s.Add(SliceUnit(Picture(1, 0, kSliceB, 2, 4), sps));
    MemoryByteSource source(s.Data());
    VideoInput video(source, "v.h264", s.Data().size(), std::nullopt, 0);
    ASSERT_EQ(video.Open(), S_OK) << video.Error();
    std::vector<Bytes> bytes;
    // I0 and P8 have already gone out when B4 arrives. P8 cannot be given a later time any more,
    // so the stream has to fail.
    EXPECT_EQ(AllUnits(video, bytes).size(), 2u);
    EXPECT_EQ(video.Error(), "v.h264: the picture at byte " + std::to_string(s.StartOf(early)) +
                                 " is presented before more of the pictures decoded ahead of it than its SPS allows "
                                 "(max_num_reorder_frames 0)");
    StreamUnit unit;
    // The failure lasts: AllUnits has already met it once, and asking again must not carry on
    // behind the bad picture.
    EXPECT_EQ(video.NextUnit(unit), ReadStatus::Failed);
}

// One stream that Open must refuse, with the text its error has to begin with.
struct Unusable {
    const char* name;
    Bytes bytes;
    const char* error;
};

// GoogleTest finds this by its name and prints the row's name in place of a dump of its bytes.
void PrintTo(const Unusable& row, std::ostream* out)
{
    *out << row.name;
}

class UnusableVideo : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableVideo, FailsToOpenSayingWhy)
{
    MemoryByteSource source(GetParam().bytes);
    VideoInput video(source, "v.h264", GetParam().bytes.size(), std::nullopt, 0);
    EXPECT_EQ(video.Open(), E_FAIL);
    // rfind from position 0 can match at the start alone, so a row may leave out the end of a
    // message, such as the byte offset in the slice header case.
    EXPECT_EQ(video.Error().rfind(GetParam().error, 0), 0u) << video.Error();
    StreamUnit unit;
    EXPECT_EQ(video.NextUnit(unit), ReadStatus::Failed);
}

// The 64 bytes of 0x47 contain no start code, which is why they are no Annex B stream. The last
// argument turns the row names into test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableVideo,
    ::testing::Values(Unusable{"Empty", {}, "v.h264: the file is empty"},
                      Unusable{"NotAnnexB", Bytes(64, 0x47), "v.h264: not an H.264 or HEVC Annex B stream"},
                      Unusable{"BadSliceFirst", TinyH264Stream("X"), "v.h264: the slice header at byte"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioInput, FailsToOpenAnEmptyStream)
{
    MemoryByteSource source({});
    AudioInput audio(source, "a.aac", 0, 0);
    EXPECT_EQ(audio.Open(), E_FAIL);
    EXPECT_EQ(audio.Error(), "a.aac: the file is empty");
}

} // namespace
} // namespace orvelle::test
