// The encoder output of media.h written through the C API as the muxer's
// writer does: tracks from the streams' parameter sets and headers, samples
// in time order.
#pragma once

#include "tests/mp4/test_files.h"
#include "tests/support/elementary_streams.h"
#include "tests/support/media.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

namespace orvelle::test {

// Divides evenly by common frame rates: 3600 ticks a frame at 25 per second and 3000 at 30.
constexpr uint32_t MovieTimeScale = 90000;

// The elementary streams of a recording, split into what MP4WriteSample takes.
class Recording {
public:
    // Does all the reading and splitting once, so the writing methods can be const and be called
    // again. A stream that is not given leaves its members empty, and Write goes by that emptiness
    // to decide which tracks to add.
    Recording(std::optional<H264Options> video, std::optional<AacOptions> audio)
    {
        if (video) {
            framesPerSecond = video->framesPerSecond;
            width = static_cast<uint16_t>(video->width);
            height = static_cast<uint16_t>(video->height);
            videoBytes = ReadFileBytes(H264Stream(*video));
            // One access unit becomes one sample, with its NAL units length-prefixed as MP4 stores
            // them. Only IDR pictures are marked sync.
            for (const AccessUnit& unit : SplitAccessUnits(videoBytes)) {
                videoSamples.push_back({LengthPrefixed(unit), unit.IsIdr()});
            }
            parameterSets = FindParameterSets(videoBytes);
        }
        if (audio) {
            audioBytes = ReadFileBytes(AdtsStream(*audio));
            adts = SplitAdts(audioBytes);
        }
    }

    // Whole ticks only: a rate that does not divide 90000 is rounded down, so 7 frames per second
    // would give 12857.
    uint32_t VideoDuration() const { return MovieTimeScale / static_cast<uint32_t>(framesPerSecond); }
    size_t VideoFrames() const { return videoSamples.size(); }
    size_t AudioFrames() const { return adts.frames.size(); }
    uint32_t SampleRate() const { return adts.sampleRate; }
    // The span looks into this object's own storage, so it must not outlive the recording. An
    // index out of range throws.
    std::span<const uint8_t> VideoSample(size_t index) const { return videoSamples.at(index).bytes; }
    std::span<const uint8_t> AudioFrame(size_t index) const { return adts.frames.at(index); }

    // Writes the samples in time order, as the muxer's queue delivers them;
    // stops early (returning false) when a write fails.
    bool Write(MP4FileHandle file, size_t* samplesAccepted = nullptr) const
    {
        // An id stays invalid when its stream is empty, and the loop below then never picks that
        // track.
        MP4TrackId video = MP4_INVALID_TRACK_ID;
        MP4TrackId audio = MP4_INVALID_TRACK_ID;
        if (!videoSamples.empty()) {
            const ParameterSets& sets = parameterSets;
            video = MP4AddH264VideoTrack(file, MovieTimeScale, MP4_INVALID_DURATION, width, height, sets.sequence[1],
                                         sets.sequence[2], sets.sequence[3], 3);
            MP4SetVideoProfileLevel(file, 0x7F);
            MP4AddH264SequenceParameterSet(file, video, sets.sequence.data(),
                                           static_cast<uint16_t>(sets.sequence.size()));
            MP4AddH264PictureParameterSet(file, video, sets.picture.data(), static_cast<uint16_t>(sets.picture.size()));
        }
        if (!adts.frames.empty()) {
            audio = MP4AddAudioTrack(file, adts.sampleRate, 1024, MP4_MPEG4_AUDIO_TYPE);
            MP4SetAudioProfileLevel(file, 2);
            MP4SetTrackESConfiguration(file, audio, adts.audioSpecificConfig.data(), 2);
        }
        size_t v = 0;
        size_t a = 0;
        size_t accepted = 0;
        bool ok = true;
        // Ends when both streams are used up or at the first write that fails.
        while (ok && (v < videoSamples.size() || a < adts.frames.size())) {
            // Compare the next start times in a common unit.
            const bool videoFirst = a == adts.frames.size() ||
                                    (v < videoSamples.size() && uint64_t{v} * VideoDuration() * adts.sampleRate <=
                                                                    uint64_t{a} * 1024 * MovieTimeScale);
            // Multiplying both sides out avoids rounding. At 25 frames per second and 48 kHz,
            // picture 1 stands at 1 * 3600 * 48000 = 172800000, audio frame 1 at 1 * 1024 * 90000
            // = 92160000 and audio frame 2 at 184320000. So the order begins picture 0, audio 0,
            // audio 1, picture 1. A tie goes to the picture.
            if (videoFirst) {
                const Sample& sample = videoSamples[v++];
                ok = MP4WriteSample(file, video, sample.bytes.data(), static_cast<uint32_t>(sample.bytes.size()),
                                    VideoDuration(), 0, sample.sync);
            } else {
                const std::span<const uint8_t> frame = adts.frames[a++];
                // The invalid duration stands for the track's fixed one, the 1024 given when it
                // was added.
                ok = MP4WriteSample(file, audio, frame.data(), static_cast<uint32_t>(frame.size()),
                                    MP4_INVALID_DURATION, 0, true);
            }
            accepted += ok ? 1 : 0;
        }
        // Set after a failed write as well; the failed sample itself is not counted.
        if (samplesAccepted) {
            *samplesAccepted = accepted;
        }
        return ok;
    }

    // The file is complete only after the close, so readers may open it once this returns. The
    // ASSERTs leave only this method, so a caller goes on after a failed create.
    void WriteTo(const std::filesystem::path& path) const
    {
        MP4FileHandle file = MP4Create(path.string().c_str(), MP4_CREATE_64BIT_DATA);
        ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
        ASSERT_TRUE(MP4SetTimeScale(file, MovieTimeScale));
        EXPECT_TRUE(Write(file));
        MP4Close(file, 0);
    }

private:
    struct Sample {
        std::vector<uint8_t> bytes;
        bool sync;
    };

    // Stays at 25 without video, which keeps VideoDuration from dividing by zero.
    int framesPerSecond = 25;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> videoBytes;
    std::vector<Sample> videoSamples;
    ParameterSets parameterSets;
    std::vector<uint8_t> audioBytes;
    AdtsFrames adts;
};

} // namespace orvelle::test
