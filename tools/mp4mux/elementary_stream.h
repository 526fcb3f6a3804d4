// One input of mp4mux as its streaming thread sees it: the units to deliver,
// each with its times, and the media type that describes them.
#pragma once

#include "platform/dshow_types.h"
#include "tools/mp4mux/byte_source.h"
#include "tools/mp4mux/read_status.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orvelle {

// One sample's worth: an access unit or an audio frame.
struct StreamUnit {
    std::span<const uint8_t> bytes;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0; // where the next unit starts
    bool sync = false;
};

// Used from one thread at a time (CancelReads from any): the application
// opens the stream and reads its first unit (the media type needs it), then
// hands it to the streaming thread.
class ElementaryStream {
public:
    virtual ~ElementaryStream() = default;

    // The next unit, in order; its bytes stay valid until the next call.
    // After Failed, Error() says why and every later call fails too.
    virtual ReadStatus NextUnit(StreamUnit& unit) = 0;
    virtual const std::string& Error() const = 0;
    // After Failed: whether memory ran out, rather than the input being bad.
    virtual bool OutOfMemory() const = 0;
    // From any thread: the input ends where reading has got to. A unit that
    // waits for data comes at once: the units read so far, then End.
    virtual void CancelReads() = 0;
    // Who is told while the stream's reads wait for data (null: no one).
    // Set while the stream is not being read.
    virtual void ObserveWaits(DataWaitObserver* observer) = 0;

    // Bytes read from the file so far, and how long the file is (0 when
    // unknown), for progress.
    virtual uint64_t BytesRead() const = 0;
    virtual uint64_t TotalBytes() const = 0;

    virtual const AM_MEDIA_TYPE& MediaType() const = 0;
    // A sample size that fits the units expected; a larger one may come.
    virtual std::size_t ExpectedLargestUnit() const = 0;

    // Units handed out so far, and the time they cover in 100 ns units.
    virtual uint64_t UnitCount() const = 0;
    virtual REFERENCE_TIME Duration() const = 0;
};

} // namespace orvelle
