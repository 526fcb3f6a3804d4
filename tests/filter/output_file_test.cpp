// What the output file's name and mode mean for the files written: either
// mode replaces the whole of a file already at the path, and a name set while
// the filter runs names the next run's file, not the one being written.
#include "tests/filter/filter_fixtures.h"
#include "tests/support/box_reader.h"
#include "tests/support/recorded_file.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvelle::test {
namespace {

constexpr REFERENCE_TIME FrameDuration = UnitsPerSecond / 25;
constexpr std::uintmax_t OldFileBytes = std::uintmax_t{1} << 20;

class OutputFile : public MuxFilterTest {
protected:
    OutputFile() { Connect(video, 0, H264Type(FrameDuration)); }

    // One run of the filter with a few pictures.
    void RecordRun()
    {
        ASSERT_EQ(video.Commit(), S_OK);
        ASSERT_EQ(filter->Run(0), S_OK);
        for (int index = 0; index < 5; ++index) {
            const Bytes picture = index == 0 ? AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}) : AnnexB({SliceUnit()});
            ASSERT_EQ(video.Deliver(picture, index * FrameDuration, (index + 1) * FrameDuration), S_OK);
        }
        ASSERT_EQ(filter->Stop(), S_OK);
    }

    // The file's boxes fill it exactly: nothing of what it held before is left.
    static void ExpectTheRecordingAlone(const std::filesystem::path& path)
    {
        const std::vector<Box> boxes = TopLevelBoxes(path);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().type, "ftyp");
        EXPECT_EQ(boxes.back().offset + boxes.back().size, std::filesystem::file_size(path));
        EXPECT_LT(std::filesystem::file_size(path), OldFileBytes);
        const RecordedFile recorded = ReadRecordedFile(path);
        EXPECT_TRUE(recorded.readable) << recorded.problem;
        EXPECT_EQ(recorded.videoSamples, 5u);
    }
};

TEST_F(OutputFile, EitherModeReplacesTheWholeOfAFileAlreadyThere)
{
    for (const DWORD mode : {DWORD{0}, DWORD{AM_FILE_OVERWRITE}}) {
        SCOPED_TRACE(mode);
        const std::filesystem::path path = NameOutput("replaced.mp4");
        {
            std::ofstream old(path, std::ios::binary);
            const std::string bytes(OldFileBytes, '\xEE');
            old.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ASSERT_EQ(filter->SetMode(mode), S_OK);
        ASSERT_NO_FATAL_FAILURE(RecordRun());
        ExpectTheRecordingAlone(path);
    }
}

TEST_F(OutputFile, ANameSetWhileRunningNamesTheNextRunsFile)
{
    const std::filesystem::path first = NameOutput("first-run.mp4");
    const std::filesystem::path next = FreshOutputPath("next-run.mp4");
    ASSERT_EQ(video.Commit(), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_EQ(video.Deliver(AnnexB({SpsUnit(), PpsUnit(), IdrUnit()}), 0, FrameDuration), S_OK);
    ASSERT_EQ(filter->SetFileName(Wide(next).c_str(), nullptr), S_OK);
    LPOLESTR current = nullptr;
    ASSERT_EQ(filter->GetCurFile(&current, nullptr), S_OK);
    EXPECT_EQ(WideString(current), Wide(next)) << "the next name, not the file being written";
    CoTaskMemFree(current);
    for (int index = 1; index < 5; ++index) {
        ASSERT_EQ(video.Deliver(AnnexB({SliceUnit()}), index * FrameDuration, (index + 1) * FrameDuration), S_OK);
    }
    ASSERT_EQ(filter->Stop(), S_OK);
    ExpectTheRecordingAlone(first);
    EXPECT_FALSE(std::filesystem::exists(next));

    ASSERT_NO_FATAL_FAILURE(RecordRun());
    ExpectTheRecordingAlone(next);
}

} // namespace
} // namespace orvelle::test
