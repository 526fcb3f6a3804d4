// Inputs read as their data arrives: a FIFO opens without its writer, a read
// returns what has come without waiting for more, the writer's close ends
// the stream, and a cancel ends a read that waits.
#include "tools/mp4mux/input_file.h"

#include "tests/support/bytes.h"
#include "tests/support/fifo_writer.h"
#include "tests/support/media.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <vector>

#include <sys/stat.h>

namespace orvelle::test {
namespace {

// This is a ceiling and not a delay: wait_for returns as soon as the read ends, so only a read
// that is stuck takes the 30 seconds.
constexpr auto Patience = std::chrono::seconds(30);

std::filesystem::path FifoPath(const char* name)
{
    return OutputDirectory("input_file") / name;
}

// One Read with room for far more than will come, on a thread of its own.
std::future<std::optional<size_t>> ReadLater(InputFile& input, Bytes& into)
{
    // Sizing comes before the thread starts, because the read writes through this reference. The
    // caller keeps both objects alive, and leaves the buffer alone, until the future is ready.
    into.assign(size_t{1} << 20, 0);
    // Without launch::async the call could be deferred until get, and wait_for would answer
    // deferred instead of ready or timeout.
    return std::async(std::launch::async, [&input, &into] { return input.Read(into); });
}

TEST(InputFile, ReadsAFifoAsItsDataArrivesAndEndsWhenItsWriterCloses)
{
    FifoWriter writer(FifoPath("arrives"));
    InputFile input;
    std::string problem;
    ASSERT_TRUE(input.Open(writer.Path().string(), problem)) << problem;
    EXPECT_EQ(input.Size(), 0u);

    Bytes read;
    std::future<std::optional<size_t>> first = ReadLater(input, read);
    writer.Write({1, 2, 3});
    ASSERT_EQ(first.wait_for(Patience), std::future_status::ready);
    ASSERT_EQ(first.get(), std::optional<size_t>(3)) << "what arrived, without waiting for the buffer to fill";
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 3), (Bytes{1, 2, 3}));

    // Both the bytes and the close are there before the second read starts. It must still hand
    // over the 2 bytes, and the end shows only in the read after it, as 0.
    writer.Write({4, 5});
    writer.Close();
    std::future<std::optional<size_t>> second = ReadLater(input, read);
    ASSERT_EQ(second.wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(second.get(), std::optional<size_t>(2));
    std::future<std::optional<size_t>> end = ReadLater(input, read);
    ASSERT_EQ(end.wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(end.get(), std::optional<size_t>(0));
    // A cancelled read gives 0 as well, so this flag is what tells a real end from a cancel.
    EXPECT_FALSE(input.Cancelled());
}

// Opened before any writer came, the FIFO is not at its end: the read waits
// for the writer and what it writes.
TEST(InputFile, AFifoWhoseWriterHasNotComeYetIsNotAtItsEnd)
{
    const std::filesystem::path path = FifoPath("no-writer-yet");
    // A FIFO left by an earlier run would make mkfifo fail because the name exists.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    InputFile input;
    std::string problem;
    ASSERT_TRUE(input.Open(path.string(), problem)) << problem;
    Bytes read;
    std::future<std::optional<size_t>> waiting = ReadLater(input, read);
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    {
        // The read end is already open, so this open does not block. The 4 bytes leave the
        // stream's buffer at the latest when the block closes it.
        std::ofstream writer(path, std::ios::binary);
        writer << "late";
    }
    ASSERT_EQ(waiting.wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::optional<size_t>(4));
    std::filesystem::remove(path);
}

TEST(InputFile, CancelEndsAReadThatWaitsForData)
{
    FifoWriter writer(FifoPath("cancelled"));
    InputFile input;
    std::string problem;
    ASSERT_TRUE(input.Open(writer.Path().string(), problem)) << problem;
    writer.Write({9});
    Bytes read;
    std::future<std::optional<size_t>> first = ReadLater(input, read);
    ASSERT_EQ(first.wait_for(Patience), std::future_status::ready);
    ASSERT_EQ(first.get(), std::optional<size_t>(1));

    std::future<std::optional<size_t>> waiting = ReadLater(input, read);
    // Nothing makes sure that the thread has entered Read by now. A cancel that comes first must
    // end the read just the same.
    input.Cancel();
    ASSERT_EQ(waiting.wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::optional<size_t>(0));
    EXPECT_TRUE(input.Cancelled());
}

TEST(InputFile, ReadsARegularFileAndGivesItsSize)
{
    const std::filesystem::path path = OutputDirectory("input_file") / "regular.bin";
    // The temporary stream is flushed and closed at the end of this statement, so Open finds all 7
    // bytes.
    std::ofstream(path, std::ios::binary) << "second!";
    InputFile input;
    std::string problem;
    ASSERT_TRUE(input.Open(path.string(), problem)) << problem;
    EXPECT_EQ(input.Size(), 7u);
    uint8_t bytes[16] = {};
    EXPECT_EQ(input.Read(bytes), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 7), "second!");
    EXPECT_EQ(input.Read(bytes), 0u);
}

TEST(InputFile, SaysWhyAFileCannotBeOpened)
{
    InputFile missing;
    std::string problem;
    EXPECT_FALSE(missing.Open((OutputDirectory("input_file") / "missing.h264").string(), problem));
    EXPECT_EQ(problem, "No such file or directory");
    InputFile folder;
    // On Linux a folder can be opened for reading without an error, so this refusal needs a check
    // of the path's kind.
    EXPECT_FALSE(folder.Open(OutputDirectory("input_file").string(), problem));
    EXPECT_EQ(problem, "is a directory");
}

} // namespace
} // namespace orvelle::test
