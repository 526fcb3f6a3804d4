// Turning a recording that was never finished (left by a kill, a crash or a
// power cut) into a finished MP4: the one call beyond the mp4v2 API that a
// host needs to recover one. Works with the bundled library and with an
// installed libmp4v2 alike: the partial file is read here and the finished
// one written through the mp4v2 calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvelle {

enum class RecoveryOutcome {
    Recovered,        // the finished file holds every sample the partial one had whole
    Unreadable,       // the partial file cannot be opened or read
    NotRecoverable,   // not an MP4 file whose tracks this recovers (the reason says why)
    NothingToRecover, // an MP4 file with no complete sample in it
    WriteFailed,      // the finished file cannot be made or written
    Stopped,          // the caller asked to stop
};

// Where the samples were found.
enum class RecoveredFrom {
    Fragments, // a fragmented file: every complete fragment
    Index,     // a file already indexed (a recording finished, or killed at the very end of its close)
};

enum class RecoveredCodec {
    H264,
    H265,
    Aac,
};

struct RecoveredTrack {
    RecoveredCodec codec = RecoveredCodec::H264;
    uint64_t samples = 0;
    double seconds = 0;
};

struct RecoveryResult {
    RecoveryOutcome outcome = RecoveryOutcome::NotRecoverable;
    std::string reason; // what was wrong, unless recovered
    RecoveredFrom from = RecoveredFrom::Fragments;
    uint64_t fragments = 0; // complete fragments read
    bool cutShort = false;  // what followed the last complete fragment was left out
    std::vector<RecoveredTrack> tracks;
};

// Reads the MP4 file at `partialPath` (UTF-8) and writes every complete
// sample of it, with its timing and the tracks' edits, into a new MP4 file
// at `finishedPath`, finished and indexed. `stopRequested`, when given, is
// asked between samples. The partial file is only read.
RecoveryResult RecoverMp4File(const char* partialPath, const char* finishedPath, bool (*stopRequested)() = nullptr);

} // namespace orvelle
