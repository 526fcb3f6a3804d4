/*
 * Opens both files before building either input on them and stops at the first failure, so the
 * video may be set while the audio is not; the inputs are for use only after true.
 */
#include "tests/wine/recording_inputs.h"

namespace orvelle::wine {

bool RecordingInputs::Open(const RecordingPaths& paths, std::string& problem)
{
    if (!videoFile.Open(paths.video, problem) || !audioFile.Open(paths.audio, problem)) {
        return false;
    }
    if (video.emplace(videoFile, paths.video, videoFile.Size(), FrameRate{25, 1}, 0).Open() != S_OK) {
        problem = paths.video + ": " + video->Error();
        return false;
    }
    if (audio.emplace(audioFile, paths.audio, audioFile.Size(), 0).Open() != S_OK) {
        problem = paths.audio + ": " + audio->Error();
        return false;
    }
    return true;
}

} // namespace orvelle::wine
