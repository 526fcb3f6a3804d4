// Encodes that ffmpeg wrote straight into MP4, written again through the
// library with the same calls a muxer would make: the sample tables, edit
// lists and parameter set record come out as ffmpeg wrote them, and ffprobe
// and mp4box.js see the same timeline (decode and composition times, start
// times, durations) in both files.
#include "tests/mp4/reference_copy.h"
#include "tests/mp4/test_files.h"
#include "tests/support/box_reader.h"
#include "tests/support/readers.h"
#include "tests/support/track_index.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvelle::test {
namespace {

// What a track's tables say, apart from where the samples lie.
TrackIndex WithoutPlaces(TrackIndex index)
{
    // The parameter is a copy, so clearing the offsets here leaves the caller's index as it was.
    // The other fields of each sample stay and take part in the comparison.
    for (IndexedSample& sample : index.samples) {
        sample.offset = 0;
    }
    return index;
}

// The name ends up in the test's name through RowName, and GoogleTest wants those names to differ
// within a suite, so a new row needs a name of its own.
struct ReferenceCase {
    const char* name;
    ReferenceMp4Options options;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct. It has to stay in the namespace of ReferenceCase for
// that.
void PrintTo(const ReferenceCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReferenceFiles : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceFiles, KeepTheirTimelineAndRecordThroughTheLibrary)
{
    const std::filesystem::path reference = ReferenceMp4(GetParam().options);
    const std::filesystem::path copy = TestFilePath();
    MP4FileHandle file = MP4Create(copy.string().c_str(), 0);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    // WriteCopy also closes the file, so from here on the copy is complete and `file` must not be
    // used again.
    WriteCopy(reference, file, EditsGiven::AfterTheSamples);
    // A fatal failure inside WriteCopy returns only from WriteCopy. Without this check the test
    // would go on to read a copy that may be half written.
    if (HasFatalFailure()) {
        return;
    }

    const LoadedBox referenceMoov(reference, "moov");
    const LoadedBox copyMoov(copy, "moov");
    const std::vector<TrackIndex> expected = ReadTrackIndexes(*referenceMoov);
    const std::vector<TrackIndex> written = ReadTrackIndexes(*copyMoov);
    // Fatal, because the loop indexes `written` with the track count of `expected`.
    ASSERT_EQ(written.size(), expected.size());
    for (size_t t = 0; t < expected.size(); ++t) {
        const TrackIndex want = WithoutPlaces(expected[t]);
        const TrackIndex got = WithoutPlaces(written[t]);
        EXPECT_EQ(got.timeScale, want.timeScale) << "track " << t;
        EXPECT_EQ(got.duration, want.duration) << "track " << t;
        EXPECT_EQ(got.movieDuration, want.movieDuration) << "track " << t;
        EXPECT_EQ(got.edits, want.edits) << "track " << t;
        // Compared with == inside EXPECT_TRUE, so that a difference gives one line and not a dump
        // of two whole sample tables.
        EXPECT_TRUE(got.samples == want.samples) << "track " << t << ": the sample tables differ";
        // The whole payload is compared, not just the parameter sets, so a difference in the bytes
        // that follow them counts as well. This relies on the trak boxes coming in the same order
        // as the track indexes.
        if (expected[t].handler == "vide") {
            const char* path = "mdia/minf/stbl/stsd/avc1/avcC";
            EXPECT_EQ(ReadAvcRecord(FindBox(FindBoxes(*copyMoov, "trak")[t], path)).whole,
                      ReadAvcRecord(FindBox(FindBoxes(*referenceMoov, "trak")[t], path)).whole);
        }
    }

    // The same timeline once more, as a reader outside the tests sees it: a mistake that the box
    // reader would overlook in both files can still show up here.
    const ProbedFile probedReference = Probe(reference);
    const ProbedFile probedCopy = Probe(copy);
    ASSERT_EQ(probedCopy.streams.size(), probedReference.streams.size());
    EXPECT_DOUBLE_EQ(probedCopy.seconds, probedReference.seconds);
    for (size_t s = 0; s < probedReference.streams.size(); ++s) {
        EXPECT_DOUBLE_EQ(probedCopy.streams[s].startSeconds, probedReference.streams[s].startSeconds) << s;
        EXPECT_DOUBLE_EQ(probedCopy.streams[s].seconds, probedReference.streams[s].seconds) << s;
        const std::vector<ProbedPacket> want = ProbePackets(reference, static_cast<int>(s));
        const std::vector<ProbedPacket> got = ProbePackets(copy, static_cast<int>(s));
        // Fatal for this reason: the loop below uses the packet count of the reference to index
        // both lists.
        ASSERT_EQ(got.size(), want.size()) << s;
        for (size_t p = 0; p < want.size(); ++p) {
            EXPECT_EQ(got[p].pts, want[p].pts) << "stream " << s << " packet " << p;
            EXPECT_EQ(got[p].dts, want[p].dts) << "stream " << s << " packet " << p;
            EXPECT_EQ(got[p].duration, want[p].duration) << "stream " << s << " packet " << p;
        }
    }
    // The checks above compare tables and times; decoding the copy also puts its sample data to
    // use. An empty result means that the decoder had nothing to report.
    EXPECT_EQ(DecodeErrors(copy), "");

    const ParsedMovie parsedReference = ParseWithMp4BoxJs(reference);
    const ParsedMovie parsedCopy = ParseWithMp4BoxJs(copy);
    ASSERT_EQ(parsedCopy.tracks.size(), parsedReference.tracks.size());
    EXPECT_EQ(parsedCopy.duration, parsedReference.duration);
    for (size_t t = 0; t < parsedReference.tracks.size(); ++t) {
        EXPECT_EQ(parsedCopy.tracks[t].edits, parsedReference.tracks[t].edits) << t;
        EXPECT_EQ(parsedCopy.tracks[t].movieDuration, parsedReference.tracks[t].movieDuration) << t;
        EXPECT_EQ(parsedCopy.tracks[t].avcExtension, parsedReference.tracks[t].avcExtension) << t;
        EXPECT_EQ(parsedCopy.tracks[t].samples, parsedReference.tracks[t].samples) << t;
    }
}

// 60 frames at 25 per second last 2.4 seconds. With B-frames, decode order and display order
// differ, so the copy has to carry composition offsets and not only durations.
constexpr H264Options Reordered{.width = 320, .height = 240, .framesPerSecond = 25, .frames = 60, .bFrames = 3};

// The first two rows use the same video and differ in how its reordering is stored. The two High
// rows change bit depth and chroma format, which the avcC record states after its parameter sets.
// The final lambda makes the test names, in which GoogleTest takes no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Encodes, ReferenceFiles,
    ::testing::Values(
        ReferenceCase{"B-frames with the reorder delay as an edit", {.video = Reordered}},
        ReferenceCase{"B-frames with negative offsets", {.video = Reordered, .negativeCompositionOffsets = true}},
        ReferenceCase{"audio that starts 250 ms late",
                      {.video = Reordered, .audio = AacOptions{48000, 2, 2000}, .audioDelayMilliseconds = 250}},
        ReferenceCase{"High 10", {.video = {.frames = 30, .pixelFormat = "yuv420p10le"}}},
        ReferenceCase{"High 4:2:2", {.video = {.frames = 30, .pixelFormat = "yuv422p"}}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return RowName(info.param.name); });

} // namespace
} // namespace orvelle::test
