// The file's times: from SOURCE_DATE_EPOCH when it holds a count of seconds,
// so that the same calls give the same bytes; the current time otherwise.
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace orvelle::test {
namespace {

// 66 years with 17 leap days are 24107 days, times 86400 seconds. MP4 times count from 1904 and
// SOURCE_DATE_EPOCH from 1970, so an expected value is the sum of the two.
constexpr uint64_t SecondsFrom1904To1970 = 2082844800;

// Sets SOURCE_DATE_EPOCH, or clears it, for one test.
class SourceDateEpoch {
public:
    // The environment belongs to the whole process, so the object has to live for as long as the
    // file is being written, and two of them must not overlap.
    explicit SourceDateEpoch(const std::optional<std::string>& value)
    {
        // No value means that the variable is removed, so one inherited from the shell that
        // started the tests has no effect on the "not set" row.
        if (value) {
            setenv(Name, value->c_str(), 1);
        } else {
            unsetenv(Name);
        }
    }
    // Clears the variable and does not bring back an earlier value; tests that follow start
    // without it.
    ~SourceDateEpoch() { unsetenv(Name); }
    // A copy would clear the variable in its own destructor while the first object is still in
    // use.
    SourceDateEpoch(const SourceDateEpoch&) = delete;
    SourceDateEpoch& operator=(const SourceDateEpoch&) = delete;

private:
    static constexpr const char* Name = "SOURCE_DATE_EPOCH";
};

// Two tracks with samples, parameter sets and an edit: every box with a time.
std::filesystem::path WriteSmallMovie(const std::string& name)
{
    const std::filesystem::path path = OutputDirectory("mp4") / name;
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    // EXPECT and not ASSERT throughout, since the fatal macros return without a value and this
    // function has to return a path.
    EXPECT_TRUE(MP4SetTimeScale(file, 90000));
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, 3000, 320, 240, 0x64, 0, 0x1F, 3);
    const uint8_t sequence[] = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
    const uint8_t picture[] = {0x68, 0xEB, 0xE3, 0xCB};
    MP4AddH264SequenceParameterSet(file, video, sequence, sizeof sequence);
    MP4AddH264PictureParameterSet(file, video, picture, sizeof picture);
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
    const uint8_t config[] = {0x11, 0x90};
    EXPECT_TRUE(MP4SetTrackESConfiguration(file, audio, config, sizeof config));
    // Every third sample is audio, which makes 20 audio and 40 video samples. The sizes run from
    // 100 to 159 bytes, 7770 in all, and the sync flag falls on i = 1 and i = 31, both video.
    for (uint32_t i = 0; i < 60; ++i) {
        const std::vector<uint8_t> bytes = Pattern(100 + i, i);
        EXPECT_TRUE(MP4WriteSample(file, i % 3 == 0 ? audio : video, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                   i % 3 == 0 ? 1024 : 3000, i % 3 == 0 ? 0 : 3000, i % 30 == 1));
    }
    // A start of -1 marks an empty edit: 4500 units of the movie's 90000 per second, so 50 ms. The
    // returned id is 1 because it is the track's first edit.
    EXPECT_EQ(MP4AddTrackEdit(file, audio, MP4_INVALID_EDIT_ID, static_cast<MP4Timestamp>(-1), 4500, false), 1u);
    // Closing completes the file, so it has to come before the path goes to anyone who reads it.
    MP4Close(file, 0);
    return path;
}

// The creation and modification times of mvhd, and of tkhd and mdhd of each
// track, in seconds since 1904.
std::vector<uint64_t> FileTimes(const std::filesystem::path& path)
{
    const LoadedBox moov(path, "moov");
    // The movie header comes first, then two boxes for each track: with two tracks, five boxes and
    // ten times.
    std::vector<Box> boxes = {FindBox(*moov, "mvhd")};
    for (const Box& trak : FindBoxes(*moov, "trak")) {
        boxes.push_back(FindBox(trak, "tkhd"));
        boxes.push_back(FindBox(trak, "mdia/mdhd"));
    }
    std::vector<uint64_t> times;
    for (const Box& box : boxes) {
        FieldReader reader(box);
        // Version 1 boxes store their times in 64 bits and version 0 boxes in 32. Reading with the
        // wrong width would also shift the second time.
        const bool version1 = reader.U8() == 1;
        // Steps over the flags, after which the creation and modification times follow directly.
        reader.U24();
        for (int field = 0; field < 2; ++field) {
            times.push_back(version1 ? reader.U64() : reader.U32());
        }
    }
    return times;
}

struct EpochCase {
    const char* name;
    std::optional<std::string> value;
    std::optional<uint64_t> seconds; // missing: the current time
};

class CreationTimes : public ::testing::TestWithParam<EpochCase> {};

TEST_P(CreationTimes, ComeFromSourceDateEpochWhenItIsACountOfSeconds)
{
    const EpochCase& row = GetParam();
    // Has to be set before WriteSmallMovie runs and stays in force until the test ends.
    const SourceDateEpoch epoch(row.value);
    // Read before and after the writing, so that the two values enclose whatever time the library
    // takes from the clock, even if a second passes meanwhile.
    const auto before = static_cast<uint64_t>(std::time(nullptr));
    const std::vector<uint64_t> times = FileTimes(WriteSmallMovie(RowName(row.name) + ".mp4"));
    const auto after = static_cast<uint64_t>(std::time(nullptr));
    // Two times from mvhd and four from each of the two tracks. The check also keeps the loop from
    // passing on an empty list.
    ASSERT_EQ(times.size(), 10u);
    for (const uint64_t time : times) {
        // Asks whether a value is there, not whether it is nonzero: the "1970" row holds 0 and
        // still expects exactly 2082844800.
        if (row.seconds) {
            EXPECT_EQ(time, *row.seconds + SecondsFrom1904To1970);
        } else {
            EXPECT_GE(time, before + SecondsFrom1904To1970);
            EXPECT_LE(time, after + SecondsFrom1904To1970);
        }
    }
}

// In the "2100" row the sum 4102444800 + 2082844800 = 6185289600 passes the 32-bit limit of
// 4294967295, though the first number alone would fit; 1700000000 gives 3782844800 and stays below
// it. A value with letters, a sign or a fraction is turned down as a whole, not read up to the
// first odd character.
INSTANTIATE_TEST_SUITE_P(
    Values, CreationTimes,
    ::testing::Values(EpochCase{"not set", std::nullopt, std::nullopt},
                      EpochCase{"a count of seconds", "1700000000", 1700000000}, EpochCase{"1970", "0", 0},
                      // 32-bit fields no longer hold it: the boxes take version 1
                      EpochCase{"2100", "4102444800", 4102444800}, EpochCase{"empty", "", std::nullopt},
                      EpochCase{"trailing letters", "1700000000x", std::nullopt},
                      EpochCase{"negative", "-5", std::nullopt}, EpochCase{"a fraction", "1700000000.5", std::nullopt},
                      EpochCase{"past 64 bits", "99999999999999999999", std::nullopt}),
    [](const ::testing::TestParamInfo<EpochCase>& info) { return RowName(info.param.name); });

TEST(ReproducibleFiles, AreByteIdenticalForTheSameCallsUnderSourceDateEpoch)
{
    // One object covers both writes. With the clock as the source, a second passing between them
    // could make the files differ.
    const SourceDateEpoch epoch(std::string("1700000000"));
    const std::vector<uint8_t> first = ReadFileBytes(WriteSmallMovie("reproducible-first.mp4"));
    const std::vector<uint8_t> second = ReadFileBytes(WriteSmallMovie("reproducible-second.mp4"));
    // The sample data alone comes to 7770 bytes, so this makes sure that the comparison below is
    // not one of two empty or cut-off files.
    EXPECT_GT(first.size(), 6000u);
    EXPECT_TRUE(first == second) << "the two files differ";
}

} // namespace
} // namespace orvelle::test
