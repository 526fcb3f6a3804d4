// How a recording is cut into fragments and chunks: by decode time, about a
// second of every track each, whoever writes first, or sooner when a moof
// would outgrow its room of at most a page; with a description that follows
// tracks added late; and synced to the device before any header that shows
// a box, at every fragment of a recording made at about the pace of its
// media and every two seconds of a faster one.
#include "tests/mp4/test_files.h"
#include "tests/mp4/written_file.h"
#include "tests/support/box_reader.h"
#include "tests/support/fragment_index.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvelle::test {
namespace {

// One track's samples grouped into the chunks they lie in (each chunk's
// samples follow one another in the file; chunks never touch).
std::vector<std::vector<IndexedSample>> Chunks(const TrackIndex& track)
{
    std::vector<std::vector<IndexedSample>> chunks;
    for (const IndexedSample& sample : track.samples) {
        if (chunks.empty() || chunks.back().back().offset + chunks.back().back().size != sample.offset) {
            chunks.emplace_back();
        }
        chunks.back().push_back(sample);
    }
    return chunks;
}

uint64_t Duration(const std::vector<IndexedSample>& samples)
{
    uint64_t duration = 0;
    for (const IndexedSample& sample : samples) {
        duration += sample.duration;
    }
    return duration;
}

// Ten seconds of 25 pictures and 46.875 AAC frames a second, written as
// `audioLead` decides: audio ahead of the video by that many frames, or
// behind it when negative.
void WriteTenSeconds(MP4FileHandle file, int audioLead)
{
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, 3600, 320, 240, 0x42, 0, 0x1E, 3);
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
    const std::vector<uint8_t> picture = Pattern(3000, 1);
    const std::vector<uint8_t> sound = Pattern(300, 2);
    size_t frames = 0;
    for (int p = 0; p < 250; ++p) {
        ASSERT_TRUE(MP4WriteSample(file, video, picture.data(), 3000, 3600, 0, p % 25 == 0));
        // The audio frames that start before the next picture, shifted by the lead.
        while (frames < 469 &&
               static_cast<int64_t>(frames) * 1024 * 90000 < (static_cast<int64_t>(p) + 1 + audioLead) * 3600 * 48000) {
            ASSERT_TRUE(MP4WriteSample(file, audio, sound.data(), 300, 1024, 0, true));
            ++frames;
        }
    }
    for (; frames < 469; ++frames) {
        ASSERT_TRUE(MP4WriteSample(file, audio, sound.data(), 300, 1024, 0, true));
    }
}

struct LeadCase {
    const char* name;
    int audioLead; // pictures
};

void PrintTo(const LeadCase& row, std::ostream* out)
{
    *out << row.name;
}

class ChunkDurations : public ::testing::TestWithParam<LeadCase> {};

TEST_P(ChunkDurations, AreAboutASecondOfEveryTrack)
{
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    WriteTenSeconds(file, GetParam().audioLead);
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.size(), 2u);
    const auto video = Chunks(tracks[0]);
    const auto audio = Chunks(tracks[1]);
    ASSERT_GE(video.size(), 10u);
    ASSERT_GE(audio.size(), 10u);
    // Fragments begin at whole seconds of the video when it leads: each
    // video chunk but perhaps the last is exactly a second.
    for (size_t c = 0; c + 1 < video.size(); ++c) {
        EXPECT_NEAR(static_cast<double>(Duration(video[c])) / 90000, 1.0, 0.5) << "video chunk " << c;
    }
    for (size_t c = 0; c + 1 < audio.size(); ++c) {
        EXPECT_NEAR(static_cast<double>(Duration(audio[c])) / 48000, 1.0, 0.5) << "audio chunk " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Leads, ChunkDurations,
                         ::testing::Values(LeadCase{"in step", 0}, LeadCase{"audio half a second ahead", 12},
                                           LeadCase{"audio half a second behind", -12}),
                         [](const ::testing::TestParamInfo<LeadCase>& info) { return RowName(info.param.name); });

TEST(ChunkDurations, AreCutAtWholeSecondsOfDecodeTime)
{
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    WriteTenSeconds(file, 0);
    MP4Close(file, 0);
    const LoadedBox moov(path, "moov");
    const auto video = Chunks(ReadTrackIndexes(*moov).at(0));
    ASSERT_EQ(video.size(), 10u);
    for (const auto& chunk : video) {
        EXPECT_EQ(chunk.size(), 25u);
        EXPECT_TRUE(chunk.front().sync) << "each second here begins with an IDR picture";
    }
}

// A fragment also ends before it would outgrow its room for the moof, the
// memory it may hold, or the tracks its room was made for.
struct BoundCase {
    const char* name;
    std::vector<PlainSample> video;
    std::vector<PlainSample> audio; // written after each video sample in turn
    size_t audioFrom;               // pictures before the audio track is added
    std::vector<size_t> videoChunks;
    std::vector<size_t> audioChunks;
};

void PrintTo(const BoundCase& row, std::ostream* out)
{
    *out << row.name;
}

class FragmentBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(FragmentBounds, EndAFragmentEarly)
{
    const BoundCase& row = GetParam();
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), 0);
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, 3600, 320, 240, 0x42, 0, 0x1E, 3);
    MP4TrackId audio = MP4_INVALID_TRACK_ID;
    size_t nextAudio = 0;
    for (size_t v = 0; v < row.video.size(); ++v) {
        if (v == row.audioFrom && !row.audio.empty()) {
            audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
        }
        const std::vector<uint8_t> bytes = Pattern(row.video[v].size, static_cast<uint32_t>(v));
        ASSERT_TRUE(MP4WriteSample(file, video, bytes.data(), row.video[v].size, row.video[v].duration, 0, true));
        if (audio != MP4_INVALID_TRACK_ID && nextAudio < row.audio.size()) {
            const PlainSample& sample = row.audio[nextAudio++];
            const std::vector<uint8_t> sound = Pattern(sample.size, 1000 + static_cast<uint32_t>(nextAudio));
            ASSERT_TRUE(MP4WriteSample(file, audio, sound.data(), sample.size, sample.duration, 0, true));
        }
    }
    MP4Close(file, 0);

    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    const auto counts = [](const TrackIndex& track) {
        std::vector<size_t> sizes;
        for (const auto& chunk : Chunks(track)) {
            sizes.push_back(chunk.size());
        }
        return sizes;
    };
    EXPECT_EQ(counts(tracks.at(0)), row.videoChunks);
    EXPECT_EQ(tracks.size() > 1 ? counts(tracks[1]) : std::vector<size_t>{}, row.audioChunks);
}

INSTANTIATE_TEST_SUITE_P(Bounds, FragmentBounds,
                         ::testing::Values(
                             // 1100 alike pictures within a millisecond: their moof says
                             // nothing per sample, and 1024 are all a fragment keeps.
                             BoundCase{"samples beyond what a fragment keeps",
                                       std::vector<PlainSample>(1100, PlainSample{.size = 10, .duration = 0}),
                                       {},
                                       0,
                                       {1024, 76},
                                       {}},
                             // Pictures go straight to the file; 4 MiB of audio is all a fragment holds.
                             BoundCase{"audio beyond what a fragment holds",
                                       std::vector<PlainSample>(10, PlainSample{.size = 100, .duration = 3600}),
                                       std::vector<PlainSample>(10, PlainSample{.size = 1 << 20, .duration = 1024}),
                                       0,
                                       {5, 4, 1},
                                       {4, 4, 2}},
                             // Its first sample ends the fragment that began without it.
                             BoundCase{"a track added in the middle of a fragment",
                                       std::vector<PlainSample>(10, PlainSample{.size = 100, .duration = 3600}),
                                       std::vector<PlainSample>(5, PlainSample{.size = 10, .duration = 1024}),
                                       5,
                                       {6, 4},
                                       {5}}),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return RowName(info.param.name); });

std::chrono::steady_clock::time_point fakeNow;

std::chrono::steady_clock::time_point FakeClock()
{
    return fakeNow;
}

size_t Syncs(const std::vector<FileOperation>& log)
{
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const FileOperation& operation) {
        return operation.kind == FileOperation::Kind::Sync;
    }));
}

struct PaceCase {
    const char* name;
    std::chrono::milliseconds perFragment; // wall-clock time between fragments
    size_t syncsWhileRecording;
    size_t syncsAtTheClose;
};

void PrintTo(const PaceCase& row, std::ostream* out)
{
    *out << row.name;
}

// The box a write shows by its header: moof, moov, or the mdat that the
// close makes of everything before the index.
bool ShowsABox(const FileOperation& operation)
{
    return Shows(operation, "moof") || Shows(operation, "moov") || (Shows(operation, "mdat") && operation.offset == 24);
}

uint64_t ShownSize(const FileOperation& operation)
{
    const uint8_t* size = operation.bytes.data();
    return uint64_t{size[0]} << 24 | uint64_t{size[1]} << 16 | uint64_t{size[2]} << 8 | size[3];
}

// Whether the box shown by the write at `shown` lay on the device before
// it: a sync came after its last byte was written and before its header.
// The mdat before the index gets a 64-bit size in the 8 bytes after its
// header, written beside it.
bool ShownAfterASync(const std::vector<FileOperation>& log, size_t shown)
{
    const FileOperation& header = log[shown];
    const bool oneMediaData = Shows(header, "mdat");
    const uint64_t from = header.offset + (oneMediaData ? 16 : 8);
    const uint64_t to = oneMediaData || ShownSize(header) < 8 ? UINT64_MAX : header.offset + ShownSize(header);
    for (size_t i = shown; i-- > 0;) {
        const FileOperation& operation = log[i];
        if (operation.kind == FileOperation::Kind::Sync) {
            return true;
        }
        if (operation.kind == FileOperation::Kind::Write && operation.offset < to &&
            operation.offset + operation.bytes.size() > from) {
            return false;
        }
    }
    return false;
}

class DeviceSyncs : public ::testing::TestWithParam<PaceCase> {};

TEST_P(DeviceSyncs, ComeAtEveryFragmentOfALiveRecordingAndBeforeEveryHeaderThatShowsABox)
{
    std::vector<FileOperation> log;
    fakeNow = std::chrono::steady_clock::time_point{};
    MP4FileHandle file = CreateLoggedFile(TestFilePath(), 0, log, FakeClock);
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, 3600, 320, 240, 0x42, 0, 0x1E, 3);
    const uint8_t picture[100] = {};
    for (int p = 0; p < 250; ++p) { // ten fragments of a second
        if (p % 25 == 0) {
            fakeNow += GetParam().perFragment;
        }
        ASSERT_TRUE(MP4WriteSample(file, video, picture, sizeof picture, 3600, 0, true));
    }
    const size_t recorded = Syncs(log);
    MP4Close(file, 0);
    EXPECT_EQ(recorded, GetParam().syncsWhileRecording);
    EXPECT_EQ(Syncs(log) - recorded, GetParam().syncsAtTheClose);
    if (Syncs(log) == 0) {
        return; // a mux that never waited for its device keeps only the order of its writes
    }
    size_t shown = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (ShowsABox(log[i])) {
            ++shown;
            EXPECT_TRUE(ShownAfterASync(log, i)) << "operation " << i;
        }
    }
    EXPECT_EQ(shown, 10u + 2u) << "every moof, the index and the mdat before it";
}

INSTANTIATE_TEST_SUITE_P(Paces, DeviceSyncs,
                         // 9 fragments complete while recording, each synced before it is shown,
                         // the first with its description after a sync of its own. The close
                         // syncs before it shows the last fragment and the index, before it makes
                         // one mdat of all before the index, and after.
                         ::testing::Values(PaceCase{"an offline mux", std::chrono::milliseconds(0), 0, 0},
                                           PaceCase{"a live recording", std::chrono::milliseconds(1000), 10, 3},
                                           PaceCase{"eight times as fast", std::chrono::milliseconds(125), 10, 3},
                                           PaceCase{"sixteen times as fast", std::chrono::milliseconds(62), 0, 0},
                                           PaceCase{"a slow disk", std::chrono::milliseconds(3000), 10, 3}),
                         [](const ::testing::TestParamInfo<PaceCase>& info) { return RowName(info.param.name); });

// However the samples come, a moof fits the room made for it and the room
// lies within one page, so the page that shows a fragment holds all of its
// moof.
struct RoomCase {
    const char* name;
    size_t samples;
    uint32_t (*size)(size_t sample);
    MP4Duration (*duration)(size_t sample);
    bool (*sync)(size_t sample);
};

void PrintTo(const RoomCase& row, std::ostream* out)
{
    *out << row.name;
}

class FragmentRooms : public ::testing::TestWithParam<RoomCase> {};

TEST_P(FragmentRooms, HoldEveryMoofWithinOnePage)
{
    const RoomCase& row = GetParam();
    std::vector<FileOperation> log;
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = CreateLoggedFile(path, 0, log);
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, 3600, 320, 240, 0x42, 0, 0x1E, 3);
    for (size_t i = 0; i < row.samples; ++i) {
        const std::vector<uint8_t> bytes = Pattern(row.size(i), static_cast<uint32_t>(i));
        ASSERT_TRUE(MP4WriteSample(file, video, bytes.data(), row.size(i), row.duration(i), 0, row.sync(i)));
    }
    MP4Close(file, 0);

    size_t moofs = 0;
    for (const FileOperation& operation : log) {
        if (Shows(operation, "moof")) {
            ++moofs;
            const uint64_t size = ShownSize(operation);
            EXPECT_LE(operation.offset % 4096 + size, 4096u) << "the moof at " << operation.offset;
        }
    }
    const LoadedBox moov(path, "moov");
    const std::vector<TrackIndex> tracks = ReadTrackIndexes(*moov);
    ASSERT_EQ(tracks.at(0).samples.size(), row.samples);
    EXPECT_EQ(Chunks(tracks[0]).size(), moofs);
    EXPECT_GT(moofs, 1u) << "the room ends fragments before their second";
}

INSTANTIATE_TEST_SUITE_P(
    Samples, FragmentRooms,
    // 3000 samples within a second of decode time: only the room ends
    // their fragments, whose rooms grow to a page.
    ::testing::Values(RoomCase{"sizes that differ", 3000, [](size_t i) { return static_cast<uint32_t>(10 + i % 7); },
                               [](size_t) { return MP4Duration{1}; }, [](size_t) { return true; }},
                      RoomCase{"every field in every entry", 3000,
                               [](size_t i) { return static_cast<uint32_t>(10 + i % 7); },
                               [](size_t i) { return MP4Duration{i % 2}; }, [](size_t i) { return i % 3 == 0; }}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return RowName(info.param.name); });

TEST(Description, FollowsATrackAddedAfterTheFirstFragments)
{
    std::vector<FileOperation> log;
    const std::filesystem::path path = TestFilePath();
    fakeNow = std::chrono::steady_clock::time_point{};
    MP4FileHandle file = CreateLoggedFile(path, 0, log, FakeClock); // a live recording
    ASSERT_TRUE(MP4SetTimeScale(file, 90000));
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, 3600, 320, 240, 0x42, 0, 0x1E, 3);
    const uint8_t bytes[100] = {};
    for (int p = 0; p < 50; ++p) { // two seconds of video alone
        fakeNow += std::chrono::milliseconds(40);
        ASSERT_TRUE(MP4WriteSample(file, video, bytes, sizeof bytes, 3600, 0, true));
    }
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
    for (int p = 0; p < 50; ++p) {
        fakeNow += std::chrono::milliseconds(40);
        ASSERT_TRUE(MP4WriteSample(file, video, bytes, sizeof bytes, 3600, 0, true));
        ASSERT_TRUE(MP4WriteSample(file, audio, bytes, 10, 1024, 0, true));
    }
    MP4Close(file, 0);

    // Cut after the first fragment, the file describes the video alone; cut
    // after the last, both tracks, and the audio's samples are there.
    size_t first = 0;
    size_t last = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (Shows(log[i], "moof")) {
            first = first == 0 ? i + 1 : first;
            last = i + 1;
        }
    }
    const auto cutAfter = [&log](size_t operations) {
        const std::filesystem::path cut = OutputDirectory("mp4") / "late-track-cut.mp4";
        const std::vector<uint8_t> state = FileAfter(log, operations, 0);
        std::ofstream(cut, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(state.data()), static_cast<std::streamsize>(state.size()));
        return ReadFragmentedMovie(cut);
    };
    const FragmentedMovie early = cutAfter(first);
    ASSERT_EQ(early.tracks.size(), 1u);
    EXPECT_EQ(early.tracks[0].samples.size(), 25u);
    const FragmentedMovie late = cutAfter(last);
    ASSERT_EQ(late.tracks.size(), 2u);
    EXPECT_EQ(late.tracks[0].samples.size(), 100u);
    EXPECT_EQ(late.tracks[1].samples.size(), 50u);
}

} // namespace
} // namespace orvelle::test
