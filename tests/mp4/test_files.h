// Where the mp4 suites write, and the bytes they write.
#pragma once

#include "tests/support/media.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvelle::test {

// A file named after the running test, in the build tree.
inline std::filesystem::path TestFilePath(const char* extension = ".mp4")
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    return OutputDirectory("mp4") / (name + extension);
}

// Bytes that differ from sample to sample, so a sample read from the wrong
// place does not pass for the right one.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

struct PlainSample {
    uint32_t size = 0;
    MP4Duration duration = 3000;
    bool sync = true;
    MP4Duration renderingOffset = 0;
};

struct OneTrackFile {
    uint32_t flags = MP4_CREATE_64BIT_DATA;
    uint32_t movieTimeScale = 90000;
    uint32_t trackTimeScale = 90000;
    MP4Duration fixedDuration = 3000;
    std::vector<PlainSample> samples;
};

// A video track holding `recipe.samples` (bytes from Pattern), at the test's
// own path; fails the test when a call fails.
inline std::filesystem::path WriteOneTrackFile(const OneTrackFile& recipe)
{
    const std::filesystem::path path = TestFilePath();
    MP4FileHandle file = MP4Create(path.string().c_str(), recipe.flags);
    EXPECT_NE(file, MP4_INVALID_FILE_HANDLE);
    EXPECT_TRUE(MP4SetTimeScale(file, recipe.movieTimeScale));
    const MP4TrackId track =
        MP4AddH264VideoTrack(file, recipe.trackTimeScale, recipe.fixedDuration, 320, 240, 0x42, 0xC0, 0x1E, 3);
    EXPECT_NE(track, MP4_INVALID_TRACK_ID);
    for (size_t i = 0; i < recipe.samples.size(); ++i) {
        const PlainSample& sample = recipe.samples[i];
        const std::vector<uint8_t> bytes = Pattern(sample.size, static_cast<uint32_t>(i));
        EXPECT_TRUE(MP4WriteSample(file, track, bytes.data(), sample.size, sample.duration, sample.renderingOffset,
                                   sample.sync))
            << "sample " << i;
    }
    MP4Close(file, 0);
    return path;
}

// A gtest-friendly name from a row's description.
inline std::string RowName(std::string text)
{
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return text;
}

} // namespace orvelle::test
