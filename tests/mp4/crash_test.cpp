// A recording cut short at any moment (a crash, a power cut, kill -9) plays
// up to its last complete fragment, with the pictures it had: the file is
// rebuilt as it stood after every operation on it, and in the middle of
// every write, during the recording and during the close.
#include "mp4/src/description_slot.h"
#include "mp4/src/movie.h"
#include "tests/mp4/recording.h"
#include "tests/mp4/reference_copy.h"
#include "tests/mp4/test_files.h"
#include "tests/mp4/written_file.h"
#include "tests/support/box_reader.h"
#include "tests/support/fragment_index.h"
#include "tests/support/readers.h"
#include "tests/support/track_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string_view>

namespace orvelle::test {
namespace {

constexpr H264Options Video{.width = 320, .height = 240, .framesPerSecond = 25, .frames = 100, .keyFrameInterval = 25};
constexpr AacOptions Audio{.sampleRate = 48000, .channels = 2, .milliseconds = 4000};
// The full index comes after ftyp and the room for the description.
constexpr uint64_t IndexStart = mp4::FileTypeSize + mp4::DescriptionSlot::Size;

// What a player finds in the file: the fragments' samples when the first
// movie box announces fragments, the movie box's tables otherwise.
struct Found {
    std::vector<TrackIndex> tracks;
    size_t fragments = 0;
    bool fragmented = false;
};

Found ReadAsAPlayerWould(const std::filesystem::path& path)
{
    const LoadedBox moov(path, "moov");
    if (HasBox(*moov, "mvex")) {
        FragmentedMovie movie = ReadFragmentedMovie(path);
        return {std::move(movie.tracks), movie.fragments, true};
    }
    return {ReadTrackIndexes(*moov), 0, false};
}

class CutRecording : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        recording = std::make_unique<Recording>(Video, Audio);
        const std::filesystem::path path = OutputDirectory("mp4") / "cut-recording.mp4";
        MP4FileHandle file = CreateLoggedFile(path, MP4_CREATE_64BIT_DATA, log);
        ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
        ASSERT_TRUE(MP4SetTimeScale(file, MovieTimeScale));
        ASSERT_TRUE(recording->Write(file));
        MP4Close(file, 0);
        inputPictures = PictureHashes(H264Stream(Video));
    }

    static void TearDownTestSuite()
    {
        recording.reset();
        log.clear();
    }

    // The file after `operations` operations and `partial` bytes of the next.
    static std::filesystem::path StateAt(size_t operations, size_t partial)
    {
        const std::filesystem::path path = OutputDirectory("mp4") / "cut-state.mp4";
        const std::vector<uint8_t> bytes = FileAfter(log, operations, partial);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Every sample found is the one written in its place, in order.
    static void ExpectWrittenSamples(const std::filesystem::path& path, const Found& found)
    {
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        ASSERT_EQ(found.tracks.size(), 2u);
        for (size_t t = 0; t < 2; ++t) {
            const std::vector<IndexedSample>& samples = found.tracks[t].samples;
            for (size_t i = 0; i < samples.size(); ++i) {
                const std::span<const uint8_t> written = t == 0 ? recording->VideoSample(i) : recording->AudioFrame(i);
                ASSERT_EQ(samples[i].size, written.size()) << "track " << t << " sample " << i;
                ASSERT_LE(samples[i].offset + samples[i].size, bytes.size()) << "track " << t << " sample " << i;
                ASSERT_TRUE(
                    std::equal(written.begin(), written.end(), bytes.begin() + static_cast<long>(samples[i].offset)))
                    << "track " << t << " sample " << i;
                EXPECT_EQ(samples[i].duration, t == 0 ? recording->VideoDuration() : 1024u);
            }
        }
    }

    static inline std::unique_ptr<Recording> recording;
    static inline std::vector<FileOperation> log;
    static inline std::vector<std::string> inputPictures;
};

// A 4-byte write retires a box: a moof (after the room for the description)
// or the description.
bool Retires(const FileOperation& operation)
{
    return operation.kind == FileOperation::Kind::Write && operation.bytes.size() == 4;
}

TEST_F(CutRecording, PlaysUpToItsLastCompleteFragmentWhereverItIsCut)
{
    // What a reader must find after the operations so far: the fragments
    // shown and not yet retired, or, once the description is retired, the
    // full index.
    size_t shownFragments = 0;
    bool indexInUse = false;
    bool indexShown = false;
    for (size_t operation = 0; operation <= log.size(); ++operation) {
        // Whole operations, and writes cut after their first byte, at every
        // eighth of the way and before their last byte; the 4- and 8-byte
        // headers are written whole or not at all.
        std::vector<size_t> cuts = {0};
        if (operation < log.size() && log[operation].bytes.size() > 8) {
            const size_t size = log[operation].bytes.size();
            for (size_t eighth = 1; eighth < 8; ++eighth) {
                cuts.push_back(size * eighth / 8);
            }
            cuts.insert(cuts.end(), {1, size - 1});
        }
        for (const size_t partial : cuts) {
            const std::filesystem::path path = StateAt(operation, partial);
            if (shownFragments == 0 && !indexInUse) {
                // No movie box yet, or a description of tracks without samples.
                try {
                    const Found found = ReadAsAPlayerWould(path);
                    EXPECT_EQ(found.fragments, 0u) << operation;
                    EXPECT_TRUE(found.tracks.empty() || found.tracks[0].samples.empty()) << operation;
                } catch (const std::runtime_error&) {
                }
                continue;
            }
            Found found;
            ASSERT_NO_THROW(found = ReadAsAPlayerWould(path)) << "operation " << operation << " + " << partial;
            ExpectWrittenSamples(path, found);
            if (indexInUse) {
                EXPECT_FALSE(found.fragmented) << operation;
                EXPECT_EQ(found.tracks[0].samples.size(), recording->VideoFrames()) << operation;
                EXPECT_EQ(found.tracks[1].samples.size(), recording->AudioFrames()) << operation;
            } else {
                EXPECT_TRUE(found.fragmented) << operation;
                EXPECT_EQ(found.fragments, shownFragments) << "operation " << operation << " + " << partial;
            }
        }
        if (operation < log.size()) {
            const FileOperation& done = log[operation];
            shownFragments += Shows(done, "moof") ? 1 : 0;
            indexShown = indexShown || Shows(done, "moov", IndexStart);
            if (Retires(done)) {
                shownFragments -= done.offset >= IndexStart ? 1 : 0;
                indexInUse = indexInUse || done.offset < IndexStart;
            }
        }
    }
    EXPECT_TRUE(indexShown);
    EXPECT_TRUE(indexInUse);
    EXPECT_EQ(shownFragments, 0u) << "moof boxes were left in the finished file";
}

// Where the named moments of the recording are in the log.
struct Moment {
    const char* name;
    size_t operations;
    size_t partial;
};

std::vector<Moment> NamedMoments(const std::vector<FileOperation>& log)
{
    const auto find = [&log](size_t from, auto&& matches) {
        for (size_t i = from; i < log.size(); ++i) {
            if (matches(log[i])) {
                return i;
            }
        }
        ADD_FAILURE() << "the log lacks a moment the test looks for";
        return log.size();
    };
    const auto isWrite = [](const FileOperation& operation) { return operation.kind == FileOperation::Kind::Write; };
    const size_t firstMoof = find(0, [](const FileOperation& o) { return Shows(o, "moof"); });
    const size_t data =
        find(firstMoof + 1, [&](const FileOperation& o) { return isWrite(o) && o.bytes.size() > 4096; });
    const size_t moofBody = find(data + 1, [&](const FileOperation& o) { return isWrite(o) && o.bytes.size() > 8; });
    const size_t secondMoof = find(moofBody, [](const FileOperation& o) { return Shows(o, "moof"); });
    const size_t index = find(0, [](const FileOperation& o) { return Shows(o, "moov", IndexStart); });
    const size_t indexBody = index - 2; // the body, then the sync before the header
    const size_t retired = find(index, [](const FileOperation& o) { return Retires(o); });
    return {
        {"one fragment", firstMoof + 1, 0},
        {"inside the second fragment's media data", data, log[data].bytes.size() / 2},
        {"inside the second fragment's moof", moofBody, log[moofBody].bytes.size() / 2},
        {"two fragments", secondMoof + 1, 0},
        {"inside the index", indexBody, log[indexBody].bytes.size() / 2},
        {"index written but not shown", index, 0},
        {"index shown beside the description", index + 1, 0},
        {"the last moof retired", retired + 1, 0},
        {"all but the first moof retired", log.size() - 3, 0},
        {"finished", log.size(), 0},
    };
}

TEST_F(CutRecording, PlaysInOutsideReadersAtEveryStep)
{
    for (const Moment& moment : NamedMoments(log)) {
        SCOPED_TRACE(moment.name);
        const std::filesystem::path path = StateAt(moment.operations, moment.partial);
        const Found found = ReadAsAPlayerWould(path);
        const size_t pictures = found.tracks.at(0).samples.size();
        const size_t sounds = found.tracks.at(1).samples.size();
        ASSERT_GT(pictures, 0u);

        const ProbedFile probed = Probe(path);
        ASSERT_EQ(probed.streams.size(), 2u);
        EXPECT_EQ(probed.streams[0].readFrames, static_cast<int64_t>(pictures));
        EXPECT_EQ(probed.streams[1].readFrames, static_cast<int64_t>(sounds));
        EXPECT_EQ(DecodeErrors(path), "");
        const std::vector<std::string> hashes = PictureHashes(path);
        ASSERT_EQ(hashes.size(), pictures);
        EXPECT_TRUE(std::equal(hashes.begin(), hashes.end(), inputPictures.begin()))
            << "the pictures differ from the input's";

        const ParsedMovie parsed = ParseWithMp4BoxJs(path);
        ASSERT_EQ(parsed.tracks.size(), 2u);
        EXPECT_EQ(parsed.tracks[0].samples, pictures);
        EXPECT_EQ(parsed.tracks[1].samples, sounds);

        const GstreamerPlayback played = PlayWithGstreamer(path, {.video = true, .audio = true});
        EXPECT_EQ(played.errors, "");
        EXPECT_EQ(played.pictures, static_cast<int64_t>(pictures));
        EXPECT_EQ(played.audioBuffers, static_cast<int64_t>(sounds));
    }
}

TEST(CutTimeline, KeepsTheEditsGivenBeforeTheCut)
{
    // B-frames whose edit starts at the first composition offset, and audio
    // 250 ms late behind an empty edit, both known from the start.
    const std::filesystem::path reference = ReferenceMp4(
        {.video = {.frames = 75, .bFrames = 3}, .audio = AacOptions{48000, 2, 3000}, .audioDelayMilliseconds = 250});
    const std::filesystem::path finished = OutputDirectory("mp4") / "cut-timeline.mp4";
    std::vector<FileOperation> log;
    MP4FileHandle file = CreateLoggedFile(finished, 0, log);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    WriteCopy(reference, file, EditsGiven::BeforeTheSamples);

    size_t shown = 0;
    size_t afterSecond = 0;
    for (size_t i = 0; i < log.size() && afterSecond == 0; ++i) {
        afterSecond = Shows(log[i], "moof") && ++shown == 2 ? i + 1 : 0;
    }
    ASSERT_NE(afterSecond, 0u);
    const std::filesystem::path cut = OutputDirectory("mp4") / "cut-timeline-state.mp4";
    const std::vector<uint8_t> bytes = FileAfter(log, afterSecond, 0);
    std::ofstream(cut, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const ProbedFile whole = Probe(finished);
    const ProbedFile part = Probe(cut);
    ASSERT_EQ(part.streams.size(), 2u);
    ASSERT_EQ(whole.streams.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        EXPECT_DOUBLE_EQ(part.streams[s].startSeconds, whole.streams[s].startSeconds) << "stream " << s;
        const std::vector<ProbedPacket> cutPackets = ProbePackets(cut, s);
        const std::vector<ProbedPacket> wholePackets = ProbePackets(finished, s);
        ASSERT_GT(cutPackets.size(), 0u);
        ASSERT_LT(cutPackets.size(), wholePackets.size());
        for (size_t p = 0; p < cutPackets.size(); ++p) {
            EXPECT_EQ(cutPackets[p].pts, wholePackets[p].pts) << "stream " << s << " packet " << p;
            EXPECT_EQ(cutPackets[p].dts, wholePackets[p].dts) << "stream " << s << " packet " << p;
        }
    }
    EXPECT_EQ(DecodeErrors(cut), "");
}

} // namespace
} // namespace orvelle::test
