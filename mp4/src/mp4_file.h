// One MP4 file being recorded: the movie model, the output file, and the
// rules of the C API for one handle. Sample data goes straight to the file;
// moov is built from the model and written by Close.
// Not thread-safe: one thread at a time per file, as with the C API.
#pragma once

#include "mp4/src/movie.h"
#include "mp4/src/output_file.h"

#include <mp4v2/mp4v2.h>

#include <cstdint>
#include <memory>
#include <span>

namespace orvelle::mp4 {

class Mp4File {
public:
    // Creates the file and writes its header; null when it cannot.
    static std::unique_ptr<Mp4File> Create(const char* utf8Path, uint32_t flags);

    Mp4File(const Mp4File&) = delete;
    Mp4File& operator=(const Mp4File&) = delete;

    bool SetTimeScale(uint32_t value);
    MP4TrackId AddH264VideoTrack(uint32_t timeScale, MP4Duration sampleDuration, uint16_t width, uint16_t height,
                                 uint8_t profile, uint8_t compatibility, uint8_t level, uint8_t lengthSizeMinusOne);
    void SetVideoProfileLevel(uint8_t value);
    void AddSequenceParameterSet(MP4TrackId trackId, std::span<const uint8_t> set);
    void AddPictureParameterSet(MP4TrackId trackId, std::span<const uint8_t> set);
    MP4TrackId AddAudioTrack(uint32_t timeScale, MP4Duration sampleDuration, uint8_t audioType);
    void SetAudioProfileLevel(uint8_t value);
    bool SetEsConfiguration(MP4TrackId trackId, std::span<const uint8_t> config);
    bool WriteSample(MP4TrackId trackId, std::span<const uint8_t> bytes, MP4Duration duration,
                     MP4Duration renderingOffset, bool sync);

    // The edit list, as the mp4v2 calls of the same names describe it.
    MP4EditId AddEdit(MP4TrackId trackId, MP4EditId before, MP4Timestamp startTime, MP4Duration duration, bool dwell);
    bool SetEditMediaStart(MP4TrackId trackId, MP4EditId editId, MP4Timestamp startTime);
    bool SetEditDuration(MP4TrackId trackId, MP4EditId editId, MP4Duration duration);
    bool SetEditDwell(MP4TrackId trackId, MP4EditId editId, bool dwell);

    // Writes the index and closes the file. When the disk cannot hold the
    // index, the last samples are given back (the file is cut at a sample
    // boundary and they leave the tables) until it fits: a full disk costs
    // the end of a recording, not all of it. True when the finished file
    // holds every sample that WriteSample accepted.
    bool Close();

private:
    Mp4File() = default;

    Track* FindTrack(MP4TrackId trackId);
    Track* FindTrack(MP4TrackId trackId, TrackKind kind);
    Edit* FindEdit(MP4TrackId trackId, MP4EditId editId);
    MP4TrackId AddTrack(std::unique_ptr<Track> track);
    bool RecordChunk(size_t trackIndex);
    void ForgetLastSample();
    uint64_t MediaDataBytes() const;
    size_t SampleCount() const;
    bool WriteFileHeader();
    bool TryWriteIndex(uint64_t& indexSize);

    std::unique_ptr<OutputFile> file;
    Movie movie;
    bool failed = false; // after an I/O failure every later call fails
};

} // namespace orvelle::mp4
