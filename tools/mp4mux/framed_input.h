// What the video and the audio input share: the first unit is read when the
// input opens (the media type needs it) and handed out again first; units are
// timed from their place in presentation order at a constant rate, from the
// stream's start time on.
#pragma once

#include "framework/media_type_record.h"
#include "tools/mp4mux/byte_source.h"
#include "tools/mp4mux/elementary_stream.h"
#include "tools/mp4mux/frame_rate.h"

#include <optional>
#include <span>
#include <string>

namespace orvelle {

class FramedInput : public ElementaryStream {
public:
    // Reads the first unit and builds the media type from it. S_OK; E_FAIL
    // with Error() set for a stream that is unusable from the start;
    // E_OUTOFMEMORY. May wait for a live input's data (until CancelReads).
    virtual HRESULT Open() = 0;

    ReadStatus NextUnit(StreamUnit& unit) final;
    const std::string& Error() const final;
    bool OutOfMemory() const final;
    void CancelReads() final { source.Cancel(); }
    void ObserveWaits(DataWaitObserver* observer) final { source.ObserveWaits(observer); }
    uint64_t TotalBytes() const final { return totalBytes; }
    const AM_MEDIA_TYPE& MediaType() const final { return type; }
    uint64_t UnitCount() const final { return unitCount; }
    // Where the last unit ends: the units fill the places from 0 up.
    REFERENCE_TIME Duration() const final { return startTime + FrameStartTime(rate, unitCount); }

protected:
    // A unit as a reader gives it: a span into the reader's window, and its
    // place in presentation order (0 for the first presented).
    struct ReaderUnit {
        std::span<const uint8_t> bytes;
        bool sync = false;
        uint64_t place = 0;
    };

    // `source` is the readers'; `name` (the file's path) names the stream in
    // messages; `totalBytes` is the source's length, for progress (0 when
    // unknown); `startTime` is when the first unit presented starts, as a
    // capture graph stamps a stream that starts later than another.
    FramedInput(ByteSource& source, std::string name, uint64_t totalBytes, REFERENCE_TIME startTime);

    // Reads the first unit, kept for NextUnit. S_OK; E_OUTOFMEMORY; E_FAIL
    // with Error() set for a stream that is unusable from the start, or holds
    // no `unitName` at all.
    HRESULT ReadFirstUnit(const char* unitName);
    std::size_t FirstUnitBytes() const { return firstUnit ? firstUnit->bytes.size() : 0; }
    const std::string& Name() const { return name; }

    virtual ReadStatus ReadUnit(ReaderUnit& unit) = 0;
    virtual const std::string& ReaderError() const = 0;
    virtual bool ReaderOutOfMemory() const = 0;

    FrameRate rate;
    MediaTypeRecord type;

private:
    ByteSource& source;
    std::string name;
    uint64_t totalBytes;
    REFERENCE_TIME startTime;
    std::optional<ReaderUnit> firstUnit; // read by ReadFirstUnit, not yet handed out
    uint64_t unitCount = 0;
    std::string openError; // when the stream ended before its first unit
};

} // namespace orvelle
