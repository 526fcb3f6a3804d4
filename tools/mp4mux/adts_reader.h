// Reads an AAC stream in ADTS framing frame by frame and hands out the raw
// frames (header and CRC removed) as spans into the reader's window. The
// decoder configuration comes from the first header; a later header that
// changes it, a lost sync word and a first frame cut short are errors with
// the byte offset. A later frame that the stream's end cuts short ends the
// stream before it (it is left out, and said), as does one that a cancelled
// source (a stop, an interrupt) cuts. Used from one thread at a time.
// Besides the window's block (AllocateBlock, failure reported as an error),
// the reader allocates only strings (its name, error messages), which may
// throw std::bad_alloc.
#pragma once

#include "core/aac/adts_header.h"
#include "tools/mp4mux/byte_source.h"
#include "tools/mp4mux/read_status.h"
#include "tools/mp4mux/stream_window.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvelle {

struct AacConfiguration {
    uint8_t objectType = 0; // the header's profile + 1: 2 is AAC LC
    uint8_t samplingFrequencyIndex = 0;
    uint8_t channelConfiguration = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    // AudioSpecificConfig: object type (5 bits), sampling frequency index
    // (4), channel configuration (4), then three zero bits of GASpecificConfig.
    std::array<uint8_t, 2> audioSpecificConfig{};
};

struct AacFrame {
    std::span<const uint8_t> bytes; // the raw frame
    uint64_t offset = 0;            // of its ADTS header in the stream
};

// A last frame that the stream's end cut short.
struct CutAacFrame {
    uint64_t offset = 0;     // of its ADTS header in the stream
    uint64_t bytesThere = 0; // from its header on
    std::size_t length = 0;  // what its header gives; 0 when the header itself is cut
};

// An ADTS frame is at most 8191 bytes, so a small window suffices.
inline constexpr WindowLimits kAdtsWindowLimits{size_t{256} << 10, size_t{256} << 10};

class AdtsReader {
public:
    // `name` names the stream in error messages (the file's path).
    AdtsReader(ByteSource& source, std::string name, WindowLimits limits = kAdtsWindowLimits);
    AdtsReader(const AdtsReader&) = delete;
    AdtsReader& operator=(const AdtsReader&) = delete;

    // The next raw frame; its bytes stay valid until the next call. After
    // Failed every later call fails too.
    ReadStatus ReadFrame(AacFrame& frame);

    // From the first header; set once the first frame is Ready.
    const AacConfiguration& Configuration() const { return *configuration; }
    // "<name>: <problem>", with the byte offset where there is one.
    const std::string& Error() const { return error; }
    // Bytes read from the source so far.
    uint64_t BytesRead() const { return window.End(); }
    // After Failed: the window's block could not be had.
    bool OutOfMemory() const { return outOfMemory; }
    // Once the stream has ended: its last frame, cut short by its end.
    const std::optional<CutAacFrame>& CutLastFrame() const { return cutLastFrame; }
    // Once the stream has ended: its source was cancelled inside a frame,
    // which was left out.
    bool LeftOutUnfinishedFrame() const { return leftOutUnfinishedFrame; }

private:
    ReadStatus Fail(const std::string& problem);
    ReadStatus FailWindow(WindowFill fill);
    // The stream ends inside the frame at `position`: a cut to leave out,
    // or, for its first frame, an error.
    ReadStatus EndInsideFrame(std::size_t length, const std::string& problem);

    StreamWindow window;
    std::string name;
    std::string error;
    bool failed = false;
    bool outOfMemory = false;
    uint64_t position = 0; // of the next header
    std::optional<AacConfiguration> configuration;
    std::optional<AdtsHeader> firstHeader; // the one `configuration` comes from
    std::optional<CutAacFrame> cutLastFrame;
    bool leftOutUnfinishedFrame = false;
};

} // namespace orvelle
