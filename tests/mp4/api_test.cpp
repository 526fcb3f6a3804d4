// The C API's answers to handles, track ids and arguments it cannot use, and
// to a device that refuses every write.
#include "mp4/checked_close.h"
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace orvelle::test {
namespace {

// One length-prefixed NAL unit: the first four bytes give the length 4, and the four that follow
// are the unit. Its header 0x65 has type 5 in the low five bits, an IDR slice.
const uint8_t SampleBytes[8] = {0, 0, 0, 4, 0x65, 0x88, 0x84, 0x00};

// Every call that takes a handle, run against one handle: true when the call
// answered with its failure value.
struct HandleCall {
    const char* name;
    // Calls that return nothing use the comma operator to yield true after the call, so for them
    // the check shows only that the call comes back.
    std::function<bool(MP4FileHandle)> fails;
};

// The two closing calls stand last because WriteFailure runs this table against one open handle. A
// close placed earlier could make the entries after it fail for a released handle and not for the
// failed write.
const std::vector<HandleCall> HandleCalls = {
    {"MP4SetTimeScale", [](MP4FileHandle h) { return !MP4SetTimeScale(h, 90000); }},
    {"MP4AddH264VideoTrack",
     [](MP4FileHandle h) {
         return MP4AddH264VideoTrack(h, 90000, MP4_INVALID_DURATION, 320, 240, 0x42, 0, 0x1E, 3) ==
                MP4_INVALID_TRACK_ID;
     }},
    {"MP4AddAudioTrack",
     [](MP4FileHandle h) { return MP4AddAudioTrack(h, 48000, 1024, MP4_MPEG4_AUDIO_TYPE) == MP4_INVALID_TRACK_ID; }},
    {"MP4SetTrackESConfiguration", [](MP4FileHandle h) { return !MP4SetTrackESConfiguration(h, 1, SampleBytes, 2); }},
    {"MP4WriteSample", [](MP4FileHandle h) { return !MP4WriteSample(h, 1, SampleBytes, 8, 3000, 0, true); }},
    {"MP4SetVideoProfileLevel", [](MP4FileHandle h) { return MP4SetVideoProfileLevel(h, 0x7F), true; }},
    {"MP4SetAudioProfileLevel", [](MP4FileHandle h) { return MP4SetAudioProfileLevel(h, 2), true; }},
    {"MP4AddH264SequenceParameterSet",
     [](MP4FileHandle h) { return MP4AddH264SequenceParameterSet(h, 1, SampleBytes, 8), true; }},
    {"MP4AddH264PictureParameterSet",
     [](MP4FileHandle h) { return MP4AddH264PictureParameterSet(h, 1, SampleBytes, 8), true; }},
    {"MP4AddTrackEdit",
     [](MP4FileHandle h) { return MP4AddTrackEdit(h, 1, MP4_INVALID_EDIT_ID, 0, 3000, false) == MP4_INVALID_EDIT_ID; }},
    {"MP4SetTrackEditMediaStart", [](MP4FileHandle h) { return !MP4SetTrackEditMediaStart(h, 1, 1, 0); }},
    {"MP4SetTrackEditDuration", [](MP4FileHandle h) { return !MP4SetTrackEditDuration(h, 1, 1, 3000); }},
    {"MP4SetTrackEditDwell", [](MP4FileHandle h) { return !MP4SetTrackEditDwell(h, 1, 1, true); }},
    {"MP4Close", [](MP4FileHandle h) { return MP4Close(h, 0), true; }},
    {"CloseMp4File", [](MP4FileHandle h) { return !orvelle::CloseMp4File(h); }},
};

// Runs all 15 calls against three unusable handles, 45 combinations in total. A call that reads
// through a bad handle may crash the program rather than fail an expectation.
TEST(InvalidHandles, FailEveryCallWithoutTouchingMemory)
{
    // A handle that was closed, and one that never was a file: the library
    // must not read through either.
    MP4FileHandle closed = MP4Create(TestFilePath().string().c_str(), 0);
    // Without a real file here the closed handle would just be a second null one, and that case
    // would test nothing new.
    ASSERT_NE(closed, MP4_INVALID_FILE_HANDLE);
    MP4Close(closed, 0);
    // The address of this local is a valid pointer that no MP4Create returned. Its value is
    // compared at the end to show that no call wrote through it.
    int notAFile = 0;
    const std::vector<std::pair<const char*, MP4FileHandle>> handles = {
        {"null", MP4_INVALID_FILE_HANDLE}, {"closed", closed}, {"made up", &notAFile}};
    for (const auto& [kind, handle] : handles) {
        for (const HandleCall& call : HandleCalls) {
            EXPECT_TRUE(call.fails(handle)) << call.name << " with a " << kind << " handle";
        }
    }
    EXPECT_EQ(notAFile, 0);
}

// Sends refused calls and good ones to the same file, then reads the finished file back to show
// that the refusals left no trace in its index.
TEST(InvalidArguments, AreRefusedAndLeaveTheFileUsable)
{
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    // A time scale is the number of ticks per second, so zero gives durations no meaning. The
    // track calls below are refused a zero scale as well.
    EXPECT_FALSE(MP4SetTimeScale(file, 0));
    EXPECT_EQ(MP4AddH264VideoTrack(file, 0, MP4_INVALID_DURATION, 320, 240, 0x42, 0, 0x1E, 3), MP4_INVALID_TRACK_ID);
    // The last argument is the NAL length size minus one, so 2 asks for 3 bytes, while the 3 used
    // elsewhere asks for 4.
    EXPECT_EQ(MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 320, 240, 0x42, 0, 0x1E, 2),
              MP4_INVALID_TRACK_ID); // 3-byte NAL lengths do not exist
    EXPECT_EQ(MP4AddAudioTrack(file, 0, 1024, MP4_MPEG4_AUDIO_TYPE), MP4_INVALID_TRACK_ID);

    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 320, 240, 0x42, 0, 0x1E, 3);
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
    // Ids 1 and 2 show that the refused track calls above used up no track id. The rows below rely
    // on this when they take 3 as a track that does not exist.
    ASSERT_EQ(video, 1u);
    ASSERT_EQ(audio, 2u);

    struct Row {
        const char* name;
        bool refused;
    };
    // The calls run in order while the array is being initialized, so all of them have been made
    // before the first result is checked. 1ull << 32 is 4294967296, one more than the largest
    // 32-bit value.
    const Row rows[] = {
        {"sample on track 0", !MP4WriteSample(file, 0, SampleBytes, 8, 3000, 0, true)},
        {"sample on a track that does not exist", !MP4WriteSample(file, 3, SampleBytes, 8, 3000, 0, true)},
        {"sample length without bytes", !MP4WriteSample(file, video, nullptr, 8, 3000, 0, true)},
        {"no duration on a track without a fixed one",
         !MP4WriteSample(file, video, SampleBytes, 8, MP4_INVALID_DURATION, 0, true)},
        {"duration past 32 bits", !MP4WriteSample(file, video, SampleBytes, 8, 1ull << 32, 0, true)},
        {"rendering offset past 32 bits", !MP4WriteSample(file, video, SampleBytes, 8, 3000, 1ull << 32, true)},
        {"decoder configuration for a video track", !MP4SetTrackESConfiguration(file, video, SampleBytes, 2)},
        {"decoder configuration length without bytes", !MP4SetTrackESConfiguration(file, audio, nullptr, 2)},
        {"decoder configuration too large for its descriptor",
         !MP4SetTrackESConfiguration(file, audio, std::vector<uint8_t>(2u << 20).data(), 2u << 20)},
    };
    for (const Row& row : rows) {
        EXPECT_TRUE(row.refused) << row.name;
    }
    // Parameter sets for the wrong track, or without bytes, change nothing.
    MP4AddH264SequenceParameterSet(file, audio, SampleBytes, 8);
    // Track 7 was never added. These calls return nothing, so their effect can only be seen in the
    // set counts of the avcC box read below.
    MP4AddH264SequenceParameterSet(file, 7, SampleBytes, 8);
    MP4AddH264SequenceParameterSet(file, video, nullptr, 8);
    MP4AddH264PictureParameterSet(file, video, SampleBytes, 0);

    // None of that spoilt the file: a good sample still lands where the
    // index says, and an empty one needs no bytes.
    EXPECT_TRUE(MP4WriteSample(file, video, SampleBytes, 8, 3000, 0, true));
    // A null pointer is accepted here because the length is 0. The same pointer with a length of 8
    // was refused above.
    EXPECT_TRUE(MP4WriteSample(file, video, nullptr, 0, 3000, 0, false));
    MP4Close(file, 0);

    // The file is read back only after MP4Close, once the library has finished writing it.
    const LoadedBox moov(path, "moov");
    FieldReader avcC(FindBox(*moov, "trak/mdia/minf/stbl/stsd/avc1/avcC"));
    // Skips the version, the profile, the compatibility flags, the level and the byte with the NAL
    // length size, which brings the reader to the sequence parameter set count.
    avcC.Skip(5);
    // The count takes the low five bits and the three reserved bits above it are set, so 0xE0
    // stands for zero sets.
    EXPECT_EQ(avcC.U8(), 0xE0u); // no SPS
    EXPECT_EQ(avcC.U8(), 0u);    // no PPS
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    // Exactly the two accepted samples are indexed. A refused sample that had left an entry behind
    // would raise this count.
    ASSERT_EQ(tracks[0].samples.size(), 2u);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Makes sure that all 8 bytes lie within the file before the comparison below reads them
    // through an iterator.
    ASSERT_LE(tracks[0].samples[0].offset + 8, bytes.size());
    EXPECT_TRUE(
        std::equal(SampleBytes, SampleBytes + 8, bytes.begin() + static_cast<long>(tracks[0].samples[0].offset)));
    EXPECT_EQ(tracks[0].samples[1].size, 0u);
    EXPECT_TRUE(tracks[1].samples.empty());
}

// Covers a null path, an empty one, one whose parent folder is missing and one that names an
// existing folder. Each must give the invalid handle.
TEST(Create, FailsForPathsThatCannotBeCreated)
{
    EXPECT_EQ(MP4Create(nullptr, 0), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4Create("", 0), MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4Create((OutputDirectory("mp4") / "no-such-folder" / "file.mp4").string().c_str(), 0),
              MP4_INVALID_FILE_HANDLE);
    EXPECT_EQ(MP4Create(OutputDirectory("mp4").string().c_str(), 0), MP4_INVALID_FILE_HANDLE); // a folder
}

// Whatever the file held before, empty or longer than the recording, the
// finished file holds the recording alone.
TEST(Create, ReplacesWhatTheFileHeld)
{
    // The second round leaves 1 MiB of old content, far more than the new recording needs, so
    // anything kept from it would show in the file's size.
    for (const std::size_t oldBytes : {std::size_t{0}, std::size_t{1} << 20}) {
        const std::filesystem::path path = TestFilePath();
        {
            // The inner scope closes the stream, and so flushes the old bytes to disk, before
            // MP4Create opens the same path.
            std::ofstream old(path, std::ios::binary | std::ios::trunc);
            const std::vector<uint8_t> junk(oldBytes, 0xEE);
            old.write(reinterpret_cast<const char*>(junk.data()), static_cast<std::streamsize>(junk.size()));
        }
        MP4FileHandle file = MP4Create(path.string().c_str(), 0);
        ASSERT_NE(file, MP4_INVALID_FILE_HANDLE) << oldBytes;
        const MP4TrackId track = MP4AddH264VideoTrack(file, 90000, 3000, 320, 240, 0x42, 0xC0, 0x1E, 3);
        ASSERT_TRUE(MP4WriteSample(file, track, SampleBytes, sizeof(SampleBytes), 3000, 0, true));
        ASSERT_TRUE(orvelle::CloseMp4File(file));
        const std::vector<Box> boxes = TopLevelBoxes(path);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().type, "ftyp") << oldBytes;
        // The last box must end exactly where the file ends. Old bytes left behind the recording
        // would break this or, if they were read as a box, exceed the 64 KiB limit below.
        EXPECT_EQ(boxes.back().offset + boxes.back().size, std::filesystem::file_size(path)) << oldBytes;
        EXPECT_LT(std::filesystem::file_size(path), std::uintmax_t{64} << 10) << oldBytes;
    }
}

// Uses the Linux device /dev/full, which opens normally but answers writes with a no-space error,
// so the failure comes up in the middle of a recording and not at creation.
TEST(WriteFailure, OnAFullDeviceFailsTheSampleAndEveryLaterCall)
{
    MP4FileHandle file = MP4Create("/dev/full", MP4_CREATE_64BIT_DATA);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE) << "/dev/full opens for writing; only its writes fail";
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 1920, 1080, 0x64, 0, 0x28, 3);
    ASSERT_EQ(video, 1u);
    // Writes are buffered, so the failure shows once the buffer goes out; it
    // must show within a few buffers' worth of samples.
    const std::vector<uint8_t> sample = Pattern(256 * 1024, 1);
    // The loop ends at the first refused sample. Its limit of 64 samples of 256 KiB, 16 MiB in
    // all, keeps the test from running forever if no failure is ever reported.
    int written = 0;
    while (written < 64 &&
           MP4WriteSample(file, video, sample.data(), static_cast<uint32_t>(sample.size()), 3600, 0, true)) {
        ++written;
    }
    EXPECT_LT(written, 64) << "no write failure reported";

    for (const HandleCall& call : HandleCalls) {
        // MP4Close is left out because its entry is true whatever happens, and because it comes
        // before CloseMp4File in the table. Closing the handle there would hide whether
        // CloseMp4File reports the failed write.
        if (std::string(call.name) != "MP4Close") {
            EXPECT_TRUE(call.fails(file)) << call.name << " after the write failure";
        }
    }
    MP4Close(file, 0);
    EXPECT_FALSE(MP4SetTimeScale(file, 90000)) << "the handle is released by the close";
}

// Four threads write ten files each, and every file is opened, filled and closed while the other
// threads do the same.
TEST(ParallelFiles, EachThreadWritesItsOwnFileWhileOthersOpenAndClose)
{
    // Handles are checked against the open files on every call, so opening
    // and closing on other threads must not disturb a file being written.
    constexpr int Threads = 4;
    constexpr int FilesPerThread = 10;
    constexpr uint32_t Samples = 50;
    std::vector<std::thread> threads;
    // Each thread changes only its own element and the vector is never resized, so no lock is
    // needed. The main thread reads the counts after the joins.
    std::vector<int> failures(Threads, 0);
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop goes on changing `t` while the
        // threads run.
        threads.emplace_back([t, &failures] {
            for (int n = 0; n < FilesPerThread; ++n) {
                const std::string path =
                    (OutputDirectory("mp4") / ("parallel-" + std::to_string(t) + "-" + std::to_string(n) + ".mp4"))
                        .string();
                MP4FileHandle file = MP4Create(path.c_str(), 0);
                const MP4TrackId track =
                    MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 320, 240, 0x42, 0, 0x1E, 3);
                // Track ids start at 1 in each file, so any other id means that the create or the
                // track call failed.
                failures[t] += track == 1 ? 0 : 1;
                for (uint32_t i = 0; i < Samples; ++i) {
                    failures[t] += MP4WriteSample(file, track, SampleBytes, 8, 3000, 0, true) ? 0 : 1;
                }
                MP4Close(file, 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
        // Reads back only the last file of each thread. The 9 in the name is FilesPerThread - 1
        // and must change along with it.
        const LoadedBox moov(OutputDirectory("mp4") / ("parallel-" + std::to_string(t) + "-9.mp4"), "moov");
        EXPECT_EQ(ReadTrackIndex(FindBox(*moov, "trak")).samples.size(), Samples) << "thread " << t;
    }
}

} // namespace
} // namespace orvelle::test
