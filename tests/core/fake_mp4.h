// A stand-in for the MP4 library, linked into the writer's tests in its place:
// it records every call and fails the ones a test chooses.
#pragma once

#include "tests/support/bytes.h"

#include "mp4/h265_track.h"

#include <mp4v2/mp4v2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orvelle::test {

struct FakeSample {
    MP4TrackId track = 0;
    Bytes bytes;
    MP4Duration duration = 0;
    MP4Duration renderingOffset = 0;
    bool sync = false;
};

struct FakeEdit {
    MP4Timestamp mediaTime = 0; // (MP4Timestamp)-1 for an empty edit
    MP4Duration duration = 0;
    bool dwell = false;
    bool operator==(const FakeEdit&) const = default;
};

struct FakeTrack {
    MP4TrackId id = 0;
    bool video = false;
    std::uint32_t timeScale = 0;
    MP4Duration sampleDuration = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t profile = 0;
    std::uint8_t compatibility = 0;
    std::uint8_t level = 0;
    std::uint8_t lengthSizeMinusOne = 0;
    std::uint8_t audioType = 0;
    std::vector<Bytes> sequenceParameterSets;
    std::vector<Bytes> pictureParameterSets;
    // An HEVC track's: its record's fields, each parameter set with its
    // type, and whether its samples carry sets too.
    bool hevc = false;
    MP4H265Configuration hevcConfiguration{};
    std::vector<std::pair<std::uint8_t, Bytes>> hevcParameterSets;
    bool hevcSetsInBand = false;
    Bytes decoderConfiguration;
    std::vector<FakeEdit> edits;
    std::size_t samplesBeforeEdits = 0; // in the file, of every track, when the first edit came
};

struct FakeFile {
    std::string name;
    std::uint32_t createFlags = 0;
    std::uint32_t timeScale = 0;
    int videoProfileLevel = -1;
    int audioProfileLevel = -1;
    std::vector<FakeTrack> tracks;
    std::vector<FakeSample> samples;
    bool closed = false;
    std::uint32_t closeFlags = 0;

    const FakeTrack* Track(MP4TrackId id) const;
    std::vector<FakeSample> SamplesOf(MP4TrackId id) const;
};

// The library's whole state. Every test that links the fake begins with a
// FakeMp4Scope, which clears it before and after.
struct FakeMp4 {
    std::vector<std::string> calls;
    std::deque<FakeFile> files;
    // The last MP4LogSetLevel; -1 before any.
    int logLevel = -1;

    bool failCreate = false;
    bool failVideoTrack = false;
    bool failAudioTrack = false;
    bool failDecoderConfiguration = false;
    bool failEdit = false;
    // CloseMp4File says the finished file lacks samples (a full disk).
    bool closeLosesSamples = false;
    // Index (from 0) of the MP4WriteSample call that fails; -1 for none.
    long failWriteAt = -1;
    long writesSeen = 0;
    // Runs inside every MP4WriteSample, before it records the sample.
    std::function<void()> duringWrite;

    static FakeMp4& State();
};

FakeFile* FileOf(MP4FileHandle handle);
FakeTrack* TrackOf(FakeFile* file, MP4TrackId id);
FakeTrack& AddTrack(FakeFile& file);
// A video track of the file behind `handle`; null when there is no such
// file or video tracks are to fail.
FakeTrack* AddVideoTrack(MP4FileHandle handle, std::uint32_t timeScale, MP4Duration sampleDuration, std::uint16_t width,
                         std::uint16_t height);
void Record(const char* call);

class FakeMp4Scope {
public:
    FakeMp4Scope() { FakeMp4::State() = FakeMp4{}; }
    ~FakeMp4Scope() { FakeMp4::State() = FakeMp4{}; }
    FakeMp4Scope(const FakeMp4Scope&) = delete;
    FakeMp4Scope& operator=(const FakeMp4Scope&) = delete;

    FakeMp4* operator->() const { return &FakeMp4::State(); }
};

} // namespace orvelle::test
