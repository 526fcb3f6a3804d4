/*
 * Makes one recording with a log of its file operations, and measures how much of it can be read
 * back from a given state of the file. Record copies a reference file through the library, noting
 * the log's length before each sample. It fills in the samples' tracks and decode ends afterwards,
 * by sorting the reference's samples by offset. ReadAsAPlayerWould turns a file into track
 * indexes, which ExpectWrittenSamples compares with the reference position by position and
 * LostSeconds turns into missing time. The copy runs on a clock that moves only when a sample is
 * about to be written.
 */
#include "tests/mp4/logged_recording.h"

#include "tests/mp4/reference_copy.h"
#include "tests/support/box_reader.h"
#include "tests/support/fragment_index.h"
#include "tests/support/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

namespace orvelle::test {
namespace {

// Shared by Record, which moves it, and LiveClock, which the library's side reads. Record sets it
// back to zero before copying.
std::chrono::steady_clock::time_point liveNow;

std::chrono::steady_clock::time_point LiveClock()
{
    return liveNow;
}

std::unique_ptr<LoggedRecording> Record()
{
    auto recording = std::make_unique<LoggedRecording>();
    recording->reference = ReferenceMp4(
        {.video = {.frames = 100, .bFrames = 3}, .audio = AacOptions{48000, 2, 4000}, .audioDelayMilliseconds = 250});
    {
        const LoadedBox moov(recording->reference, "moov");
        recording->tracks = ReadTrackIndexes(*moov);
    }
    recording->referenceBytes = ReadFileBytes(recording->reference);
    const std::filesystem::path path = OutputDirectory("mp4") / "logged-recording.mp4";
    // The hooks and the log refer to the object on the heap, which stays where it is when the
    // pointer is returned.
    LoggedRecording& r = *recording;
    MP4FileHandle file = CreateLoggedFile(path, MP4_CREATE_64BIT_DATA, r.log, LiveClock);
    EXPECT_NE(file, MP4_INVALID_FILE_HANDLE);
    std::vector<size_t> given(r.tracks.size(), 0);
    liveNow = std::chrono::steady_clock::time_point{};
    const CopyHooks hooks{
        .beforeSample =
            [&r](double decodeSeconds) {
                // Tracks interleave, so a sample may decode earlier than the one before it. Taking
                // the maximum keeps the clock from running backwards: 1.02 s after 1.04 s leaves
                // it at 1.04 s.
                liveNow = std::max(liveNow, std::chrono::steady_clock::time_point{} +
                                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                    std::chrono::duration<double>(decodeSeconds)));
                // Track 0 and the decode start only hold the place until the loop at the end of
                // Record overwrites them.
                r.samples.push_back({r.log.size(), 0, decodeSeconds});
            },
        .beforeClose = [&r] { r.closeStart = r.log.size(); },
    };
    WriteCopy(recording->reference, file, EditsGiven::BeforeTheSamples, hooks);
    // Which track each sample went to, and where its decoding ends, in the
    // copy's order: by offset in the reference.
    struct Placed {
        size_t track;
        uint64_t offset;
        double decodeEnd;
    };
    std::vector<Placed> order;
    for (size_t t = 0; t < r.tracks.size(); ++t) {
        uint64_t end = 0;
        for (const IndexedSample& sample : r.tracks[t].samples) {
            // Added before the sample is placed, so the time is its end: at 48000 ticks a second,
            // samples of 1024 end at 0.0213 s, then 0.0427 s.
            end += sample.duration;
            order.push_back({t, sample.offset, static_cast<double>(end) / r.tracks[t].timeScale});
        }
    }
    // The position after sorting is what pairs a sample with its hook call. Samples at equal
    // offsets keep their track and decode order.
    std::stable_sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    for (size_t i = 0; i < r.samples.size() && i < order.size(); ++i) {
        r.samples[i].track = order[i].track;
        r.samples[i].decodeEnd = order[i].decodeEnd;
    }
    return recording;
}

// In ticks of the track's time scale. A count beyond the track's samples gives the end of the
// whole track.
uint64_t DecodeEnd(const TrackIndex& track, size_t samples)
{
    uint64_t end = 0;
    for (size_t i = 0; i < samples && i < track.samples.size(); ++i) {
        end += track.samples[i].duration;
    }
    return end;
}

} // namespace

double LoggedRecording::MediaGivenBefore(size_t operations, size_t track) const
{
    double end = 0;
    for (const Written& sample : samples) {
        // Strictly less: a sample given when the log had 10 operations counts from 11 on.
        if (sample.operationsBefore < operations && sample.track == track) {
            end = std::max(end, sample.decodeEnd);
        }
    }
    return end;
}

const LoggedRecording& LiveRecordingWithBFrames()
{
    static const std::unique_ptr<LoggedRecording> recording = Record();
    return *recording;
}

size_t Found::Samples() const
{
    size_t count = 0;
    for (const TrackIndex& track : tracks) {
        count += track.samples.size();
    }
    return count;
}

Found ReadAsAPlayerWould(const std::filesystem::path& path)
{
    const LoadedBox moov(path, "moov");
    // With mvex present the samples are gathered from the fragments, not from this box's tables
    // alone.
    if (HasBox(*moov, "mvex")) {
        FragmentedMovie movie = ReadFragmentedMovie(path);
        return {std::move(movie.tracks), movie.fragments, true};
    }
    return {ReadTrackIndexes(*moov), 0, false};
}

// A file may hold fewer samples than were written, but a gap shifts the later ones and fails the
// comparison.
void ExpectWrittenSamples(const std::vector<uint8_t>& file, const Found& found, const LoggedRecording& recording)
{
    ASSERT_LE(found.tracks.size(), recording.tracks.size());
    for (size_t t = 0; t < found.tracks.size(); ++t) {
        const std::vector<IndexedSample>& samples = found.tracks[t].samples;
        const std::vector<IndexedSample>& written = recording.tracks[t].samples;
        ASSERT_LE(samples.size(), written.size()) << "track " << t;
        for (size_t i = 0; i < samples.size(); ++i) {
            const IndexedSample& sample = samples[i];
            const IndexedSample& given = written[i];
            ASSERT_EQ(sample.size, given.size) << "track " << t << " sample " << i;
            // Must hold before the bytes are compared, or the iterators would run past the file's
            // end.
            ASSERT_LE(sample.offset + sample.size, file.size()) << "track " << t << " sample " << i;
            ASSERT_TRUE(std::equal(file.begin() + static_cast<long>(sample.offset),
                                   file.begin() + static_cast<long>(sample.offset + sample.size),
                                   recording.referenceBytes.begin() + static_cast<long>(given.offset)))
                << "track " << t << " sample " << i;
            EXPECT_EQ(sample.duration, given.duration) << "track " << t << " sample " << i;
            EXPECT_EQ(sample.renderingOffset, given.renderingOffset) << "track " << t << " sample " << i;
            EXPECT_EQ(sample.sync, given.sync) << "track " << t << " sample " << i;
        }
    }
}

double LostSeconds(const Found& found, const LoggedRecording& recording, size_t operations)
{
    double lost = 0;
    for (size_t t = 0; t < recording.tracks.size(); ++t) {
        // A track that was not found counts as having kept nothing.
        const size_t kept = t < found.tracks.size() ? found.tracks[t].samples.size() : 0;
        const double played = static_cast<double>(DecodeEnd(recording.tracks[t], kept)) / recording.tracks[t].timeScale;
        // With 2.0 s given and 1.5 s found, 0.5 s is lost. Starting from 0 keeps a track that
        // holds more than was given from counting as a negative loss.
        lost = std::max(lost, recording.MediaGivenBefore(operations, t) - played);
    }
    return lost;
}

void WriteState(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Truncation drops any longer earlier state, and the temporary stream closes at the end of the
    // statement, before a caller reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace orvelle::test
