/*
 * Keeps one set of paths for the whole program, filled from the command line after GoogleTest has
 * taken out its own flags and before the tests run.
 */
#include "tests/wine/recording_paths.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace orvelle::wine {
namespace {

RecordingPaths paths;

} // namespace

const RecordingPaths& GivenPaths()
{
    return paths;
}

int RunRecordingTests(int argc, char** argv, const char* program)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VIDEO.h264 AUDIO.aac RECORDING.mp4\n", program);
        return 2;
    }
    // Assigned in place, so references taken during static initialization see these values.
    paths = {argv[1], argv[2], argv[3]};
    return RUN_ALL_TESTS();
}

} // namespace orvelle::wine
