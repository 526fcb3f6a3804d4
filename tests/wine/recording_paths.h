// The media a Wine recording test reads and the file it records into, given
// on its command line as VIDEO.h264 AUDIO.aac RECORDING.mp4.
#pragma once

#include <string>

namespace orvelle::wine {

struct RecordingPaths {
    std::string video;
    std::string audio;
    std::string recording;
};

// What the command line named; empty before RunRecordingTests.
const RecordingPaths& GivenPaths();

// Runs the program's tests with the paths of its command line, or prints the
// usage of `program` and answers 2 when they are not all there.
int RunRecordingTests(int argc, char** argv, const char* program);

} // namespace orvelle::wine
