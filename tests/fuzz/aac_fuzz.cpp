// Arbitrary format blocks and samples into the AAC path, on a connection the
// input picks: raw AAC, MPEG_HEAAC of any payload type, or ADTS. A block the
// pins would refuse must make nothing; every entry queued must be a
// configuration that times a track, then non-empty frames; the answers must
// be those the path gives; nothing may read out of bounds, overflow or leak.
#include "core/aac/audio_specific_config.h"
#include "core/audio_stream_format.h"
#include "core/sample_intake.h"

#include "tests/core/format_headers.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

namespace {

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

const GUID* const Subtypes[] = {&MEDIASUBTYPE_RAW_AAC1, &MEDIASUBTYPE_MPEG_HEAAC, &MEDIASUBTYPE_MPEG_ADTS_AAC};

struct FuzzedConnection {
    GUID subtype = MEDIASUBTYPE_RAW_AAC1;
    std::vector<std::uint8_t> block;
    orvelle::FormatBlock Block() const { return {FORMAT_WaveFormatEx, static_cast<ULONG>(block.size()), block.data()}; }
};

FuzzedConnection PickConnection(FuzzedDataProvider& input)
{
    FuzzedConnection connection;
    connection.subtype = *Subtypes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(Subtypes) - 1)];
    const auto tag = input.ConsumeBool() ? WORD{WAVE_FORMAT_MPEG_HEAAC} : WORD{WAVE_FORMAT_RAW_AAC1};
    const auto rate = input.ConsumeIntegral<DWORD>();
    const auto channels = input.ConsumeIntegralInRange<WORD>(0, 9);
    const std::vector<std::uint8_t> extra = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 40));
    connection.block = orvelle::test::WaveFormatBytes(tag, rate, channels, extra);
    // Sometimes a block that lies about its length.
    if (input.ConsumeBool() && !connection.block.empty()) {
        connection.block.pop_back();
    }
    return connection;
}

// Takes every queued entry as the writer would and checks its shape.
void DrainAndCheck(orvelle::EntryQueue& queue, orvelle::CriticalSection& queueLock, bool& configured)
{
    for (;;) {
        orvelle::MuxEntry entry;
        {
            orvelle::ScopedLock lock(queueLock);
            if (queue.IsEmpty()) {
                return;
            }
            entry = queue.PopFront();
        }
        Require(entry.kind == orvelle::EntryKind::Audio);
        if (entry.data == nullptr) {
            continue;
        }
        if (!configured) {
            configured = true;
            Require(orvelle::ReadAacTrackClock(entry.Bytes()).has_value());
            continue;
        }
        Require(entry.size > 0);
        Require(entry.duration == 1024 || entry.duration == 960 || entry.duration == 512 || entry.duration == 480);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvelle::ReadAacTrackClock({data, size});

    orvelle::CriticalSection filterLock;
    orvelle::CriticalSection queueLock;
    orvelle::EntryQueue queue;
    orvelle::SampleIntake intake(filterLock.Native(), queue, queueLock.Native());
    FuzzedDataProvider input(data, size);
    const FuzzedConnection connection = PickConnection(input);
    const orvelle::StreamPacking packing = orvelle::FindStreamType(connection.subtype)->packing;
    const bool refused =
        orvelle::ReadAudioStreamFormat(packing, connection.Block()).problem != orvelle::AudioFormatProblem::None;
    bool configured = false;
    while (input.remaining_bytes() > 0) {
        const std::vector<std::uint8_t> bytes =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 2048));
        static const BYTE none = 0;
        orvelle::IntakeSample sample;
        sample.bytes = bytes.empty() ? &none : bytes.data();
        sample.length = static_cast<LONG>(bytes.size());
        sample.start = input.ConsumeIntegral<REFERENCE_TIME>();
        const HRESULT taken = intake.TakeSample({connection.subtype, connection.Block()}, sample);
        Require(taken == S_OK || taken == VFW_E_INVALIDMEDIATYPE);
        DrainAndCheck(queue, queueLock, configured);
        Require(!refused || !configured);
    }
    return 0;
}
