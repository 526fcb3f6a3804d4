// The elementary streams a Wine test records, opened from their start: a
// recording consumes its streams, so each one opens them afresh.
#pragma once

#include "tests/wine/recording_paths.h"
#include "tools/mp4mux/audio_input.h"
#include "tools/mp4mux/input_file.h"
#include "tools/mp4mux/source_filter.h"
#include "tools/mp4mux/video_input.h"

#include <array>
#include <optional>
#include <string>

namespace orvelle::wine {

// The video at 25 frames a second, both streams from time 0.
class RecordingInputs {
public:
    RecordingInputs() = default;
    RecordingInputs(const RecordingInputs&) = delete;
    RecordingInputs& operator=(const RecordingInputs&) = delete;

    // False, with `problem` naming the file and the reason, when a stream
    // cannot be opened or read up to its first unit.
    bool Open(const RecordingPaths& paths, std::string& problem);

    // Once open.
    VideoInput& Video() { return *video; }
    AudioInput& Audio() { return *audio; }
    // The video on the source's first pin, the audio on its second.
    std::array<SourceStream, 2> Streams() { return {{{L"Video", &*video}, {L"Audio", &*audio}}}; }

private:
    InputFile videoFile;
    InputFile audioFile;
    std::optional<VideoInput> video;
    std::optional<AudioInput> audio;
};

} // namespace orvelle::wine
