// An encoder's stream as a dialect presents it, for mp4mux's source filter to
// deliver: the units of an input, each repackaged, under the dialect's media
// type.
#pragma once

#include "framework/media_type_record.h"
#include "tools/mp4mux/elementary_stream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace orvelle::wine {

// Used as the inner stream is: from one thread at a time.
class DialectStream final : public ElementaryStream {
public:
    using Repack = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t>)>;

    // `inner` (opened) outlives the stream; `type` is copied. E_OUTOFMEMORY
    // from Result() when it could not be.
    DialectStream(ElementaryStream& inner, const AM_MEDIA_TYPE& type, Repack repack);

    HRESULT Result() const { return copied; }

    ReadStatus NextUnit(StreamUnit& unit) override;
    const std::string& Error() const override { return inner.Error(); }
    bool OutOfMemory() const override { return inner.OutOfMemory(); }
    void CancelReads() override { inner.CancelReads(); }
    void ObserveWaits(DataWaitObserver* observer) override { inner.ObserveWaits(observer); }
    uint64_t BytesRead() const override { return inner.BytesRead(); }
    uint64_t TotalBytes() const override { return inner.TotalBytes(); }
    const AM_MEDIA_TYPE& MediaType() const override { return type; }
    // Room for the headers and lengths a repackaging adds.
    std::size_t ExpectedLargestUnit() const override { return inner.ExpectedLargestUnit() + 1024; }
    uint64_t UnitCount() const override { return inner.UnitCount(); }
    REFERENCE_TIME Duration() const override { return inner.Duration(); }

private:
    ElementaryStream& inner;
    MediaTypeRecord type;
    HRESULT copied;
    Repack repack;
    std::vector<std::uint8_t> bytes; // the unit handed out last
};

} // namespace orvelle::wine
