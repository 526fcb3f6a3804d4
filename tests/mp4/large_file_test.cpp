// Recordings with more than 4 GiB of sample data: chunk offsets past 4 GiB
// are right, with 64-bit data asked for and when the data outgrows 32 bits.
// Needs about 4.4 GB of free disk per case; skips when there is less.
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/readers.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvelle::test {
namespace {

constexpr uint32_t FrameSize = 1024 * 1024; // a large 1080p picture
constexpr uint32_t AudioSize = 1000;
// 4096 frames of 1 MiB make exactly 4 GiB, so the last 54 frames lie past it even without counting
// the audio.
constexpr int Frames = 4150; // 4.35 GB of video, past 4 GiB

// A short or failed read gives an empty vector instead of a partly filled one, so a comparison
// with the expected bytes fails clearly.
std::vector<uint8_t> ReadAt(const std::filesystem::path& path, uint64_t offset, size_t size)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> bytes(size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    return file ? bytes : std::vector<uint8_t>();
}

// Removes the file however the test ends.
struct RemoveAtEnd {
    std::filesystem::path path;
    // The error_code overload reports failure without throwing, which a destructor must not do. A
    // file that was never created is no error either.
    ~RemoveAtEnd()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

struct LargeCase {
    const char* name;
    uint32_t flags;
};

class LargeFile : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeFile, KeepsOffsetsPastFourGibibytesRight)
{
    const std::filesystem::path path = TestFilePath();
    // Widened to 64 bits before multiplying, since the product does not fit in 32: 4150 * 1049576
    // is 4355740400, and the 256 MiB margin brings it to 4624175856 bytes.
    const uint64_t needed = uint64_t{Frames} * (FrameSize + AudioSize) + (uint64_t{256} << 20);
    const uint64_t available = std::filesystem::space(path.parent_path()).available;
    if (available < needed) {
        GTEST_SKIP() << "needs " << needed / 1000000 << " MB free in " << path.parent_path() << ", has "
                     << available / 1000000 << " MB";
    }
    // Has to be a named object made before the file: an ASSERT that fails returns from the test
    // body, and the destructor still runs then.
    const RemoveAtEnd cleanup{path};

    const std::vector<uint8_t> stream = ReadFileBytes(H264Stream({}));
    const ParameterSets sets = FindParameterSets(stream);
    MP4FileHandle file = MP4Create(path.string().c_str(), GetParam().flags);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    // Bytes 1 to 3 of the parameter set, after its NAL header, are the profile, the compatibility
    // flags and the level. The closing 3 is the size of a sample's length fields minus one, so
    // four bytes.
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 1920, 1080, sets.sequence[1],
                                                  sets.sequence[2], sets.sequence[3], 3);
    MP4AddH264SequenceParameterSet(file, video, sets.sequence.data(), static_cast<uint16_t>(sets.sequence.size()));
    MP4AddH264PictureParameterSet(file, video, sets.picture.data(), static_cast<uint16_t>(sets.picture.size()));
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
    const uint8_t config[2] = {0x11, 0x90};
    ASSERT_TRUE(MP4SetTrackESConfiguration(file, audio, config, 2));

    // One frame's bytes reused with its number stamped in front, so every
    // sample differs without making gigabytes of patterns.
    std::vector<uint8_t> frame = Pattern(FrameSize, 7);
    const std::vector<uint8_t> sound = Pattern(AudioSize, 8);
    for (int i = 0; i < Frames; ++i) {
        // Frame numbers go up to 4149, too large for one byte, so the high byte comes first: 4149
        // is stamped as 0x10, 0x35.
        frame[0] = static_cast<uint8_t>(i >> 8);
        frame[1] = static_cast<uint8_t>(i);
        // 3600 ticks of 90000 are 1/25 s, and each 25th frame is marked sync. One audio sample
        // follows each frame, so both tracks reach past 4 GiB.
        ASSERT_TRUE(MP4WriteSample(file, video, frame.data(), FrameSize, 3600, 0, i % 25 == 0)) << "frame " << i;
        ASSERT_TRUE(MP4WriteSample(file, audio, sound.data(), AudioSize, 1024, 0, true)) << "frame " << i;
    }
    MP4Close(file, 0);

    // A finished file: the recording's own boxes retired, the index last.
    const std::vector<Box> boxes = TopLevelBoxes(path);
    // Stops here when nothing was found, because back() on an empty vector is undefined.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().type, "moov");
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [](const Box& box) { return box.type == "moof"; }), 0);

    const LoadedBox moov(path, "moov");
    // co64 holds 64-bit chunk offsets, where stco could not express these.
    EXPECT_TRUE(HasBox(*moov, "trak/mdia/minf/stbl/co64"));
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(tracks[0].samples.size(), static_cast<size_t>(Frames));
    const IndexedSample& last = tracks[0].samples.back();
    const uint64_t lastOffset = last.offset;
    // Makes sure the recording really reached the range under test; the checks below would prove
    // little otherwise.
    EXPECT_GT(lastOffset, uint64_t{1} << 32);

    // The buffer must carry the last frame's number for the comparison. An offset cut to 32 bits
    // would lead to other bytes near the start of the file.
    frame[0] = static_cast<uint8_t>((Frames - 1) >> 8);
    frame[1] = static_cast<uint8_t>(Frames - 1);
    EXPECT_EQ(ReadAt(path, last.offset, FrameSize), frame) << "the last frame is not where the index says";
    EXPECT_EQ(ReadAt(path, tracks[1].samples.back().offset, AudioSize), sound);

    const std::vector<ProbedPacket> packets = ProbePackets(path, 0);
    ASSERT_EQ(packets.size(), static_cast<size_t>(Frames));
    // A second reader has to find the last frame at the same place, independently of the index
    // parser used above.
    EXPECT_EQ(static_cast<uint64_t>(packets.back().position), lastOffset);
    EXPECT_EQ(packets.back().size, FrameSize);
}

// Both rows face the same checks, so co64 is expected even when no flag asked for it.
INSTANTIATE_TEST_SUITE_P(Flags, LargeFile,
                         ::testing::Values(LargeCase{"64-bit data", MP4_CREATE_64BIT_DATA},
                                           LargeCase{"outgrows 32 bits", 0}),
                         [](const ::testing::TestParamInfo<LargeCase>& info) { return RowName(info.param.name); });

} // namespace
} // namespace orvelle::test
