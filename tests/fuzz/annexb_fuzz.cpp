// Arbitrary bytes and times into the scanners and the access-unit builder,
// on a connection the input picks: Annex B, or units behind lengths of 1, 2
// or 4 bytes, with a sequence header of the input's bytes. The Annex B
// scanner must agree with the byte-by-byte statement of its rules, the
// length-prefixed one yield only units behind their own lengths; every entry
// the builder queues must be well formed; nothing may read out of bounds,
// overflow or leak.
#include "core/h264/annexb_scanner.h"
#include "core/h264/nal_unit_type.h"
#include "core/length_prefixed_scanner.h"
#include "core/sample_intake.h"

#include "tests/core/format_headers.h"
#include "tests/core/h264/annexb_reference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using orvelle::MuxEntry;

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void CheckScannerAgreesWithTheRules(const std::uint8_t* data, std::size_t size)
{
    const auto expected = orvelle::test::ReferenceNalUnits(data, size);
    orvelle::AnnexBScanner scanner({data, size});
    std::span<const BYTE> unit;
    std::size_t index = 0;
    while (scanner.Next(unit)) {
        Require(index < expected.size());
        Require(unit.data() == data + expected[index].first);
        Require(unit.size() == expected[index].second);
        ++index;
    }
    Require(index == expected.size());
}

// Each unit non-empty, inside the stream, after the one before it, behind
// its big-endian length.
void CheckLengthPrefixedUnits(const std::uint8_t* data, std::size_t size)
{
    for (const std::uint8_t lengthSize : {1, 2, 4}) {
        orvelle::LengthPrefixedScanner scanner({data, size}, lengthSize);
        std::span<const BYTE> unit;
        const std::uint8_t* previousEnd = data;
        while (scanner.Next(unit)) {
            Require(!unit.empty() && unit.data() >= previousEnd + lengthSize &&
                    unit.data() + unit.size() <= data + size);
            std::size_t length = 0;
            for (const std::uint8_t* byte = unit.data() - lengthSize; byte < unit.data(); ++byte) {
                length = length << 8 | *byte;
            }
            Require(length == unit.size());
            previousEnd = unit.data() + unit.size();
        }
    }
}

// The connection the samples come on.
struct FuzzedConnection {
    GUID subtype = MEDIASUBTYPE_H264;
    std::vector<std::uint8_t> block;
    orvelle::FormatBlock Block() const { return {FORMAT_MPEG2Video, static_cast<ULONG>(block.size()), block.data()}; }
};

FuzzedConnection PickConnection(FuzzedDataProvider& input)
{
    constexpr DWORD LengthSizes[] = {0, 1, 2, 4};
    const DWORD lengthSize = LengthSizes[input.ConsumeIntegralInRange<int>(0, 3)];
    const std::vector<std::uint8_t> sequenceHeader =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 64));
    FuzzedConnection connection;
    connection.subtype = lengthSize == 0 ? MEDIASUBTYPE_H264 : MEDIASUBTYPE_AVC1;
    connection.block = orvelle::test::Mpeg2VideoInfoBytes(320, 240, 400000, lengthSize, sequenceHeader);
    return connection;
}

std::uint32_t BigEndian32(const BYTE* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Takes every queued entry as the writer would and checks its shape.
class EntryChecker {
public:
    void DrainAndCheck(orvelle::EntryQueue& queue, orvelle::CriticalSection& queueLock)
    {
        for (;;) {
            MuxEntry entry;
            {
                orvelle::ScopedLock lock(queueLock);
                if (queue.IsEmpty()) {
                    return;
                }
                entry = queue.PopFront();
            }
            Check(entry);
        }
    }

    void Reset() { videoConfigured = false; }

private:
    void Check(const MuxEntry& entry)
    {
        if (entry.data == nullptr || entry.kind != orvelle::EntryKind::Video) {
            return;
        }
        if (!videoConfigured) {
            // SPS then PPS: the SPS length is within the entry, the PPS is not empty.
            videoConfigured = true;
            Require(entry.spsLength < entry.size);
            Require((entry.data[entry.spsLength] & 0x1F) == 8);
            Require(entry.spsLength == 0 || (entry.data[0] & 0x1F) == 7);
            Require(entry.duration == 0);
            Require(entry.sync);
            return;
        }
        // Length-prefixed NAL units that fill the entry exactly; parameter
        // sets only with a picture; sync exactly when an IDR slice is among
        // them.
        std::uint32_t offset = 0;
        bool idr = false;
        bool parameterSets = false;
        bool picture = false;
        Require(entry.size > 0);
        while (offset < entry.size) {
            Require(entry.size - offset >= 5);
            const std::uint32_t length = BigEndian32(entry.data.get() + offset);
            offset += 4;
            Require(length >= 1 && length <= entry.size - offset);
            const auto type = orvelle::NalUnitTypeOf(entry.data[offset]);
            parameterSets = parameterSets || type == orvelle::NalUnitType::SequenceParameterSet ||
                            type == orvelle::NalUnitType::PictureParameterSet;
            picture = picture || orvelle::HasSliceHeader(type);
            idr = idr || type == orvelle::NalUnitType::IdrSlice;
            offset += length;
        }
        Require(!parameterSets || picture);
        Require(entry.sync == idr);
    }

    bool videoConfigured = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckScannerAgreesWithTheRules(data, size);
    CheckLengthPrefixedUnits(data, size);

    orvelle::CriticalSection filterLock;
    orvelle::CriticalSection queueLock;
    orvelle::EntryQueue queue;
    orvelle::SampleIntake intake(filterLock.Native(), queue, queueLock.Native());
    EntryChecker checker;
    FuzzedDataProvider input(data, size);
    const FuzzedConnection connection = PickConnection(input);
    while (input.remaining_bytes() > 0) {
        const auto times = input.ConsumeIntegralInRange<int>(0, 3);
        orvelle::IntakeSample sample;
        sample.timeResult = times == 0 ? VFW_S_NO_STOP_TIME : S_OK;
        sample.start = times == 3 ? input.ConsumeIntegral<REFERENCE_TIME>() : 0;
        sample.stop = times >= 2 ? input.ConsumeIntegral<REFERENCE_TIME>()
                                 : input.ConsumeIntegralInRange<REFERENCE_TIME>(-1000, 100000000);
        const bool reset = input.ConsumeBool() && input.ConsumeBool() && input.ConsumeBool();
        const std::vector<std::uint8_t> bytes =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 4096));
        sample.bytes = bytes.data();
        sample.length = static_cast<LONG>(bytes.size());
        static const BYTE none = 0;
        if (sample.bytes == nullptr) {
            sample.bytes = &none;
        }
        Require(intake.TakeSample({connection.subtype, connection.Block()}, sample) == S_OK);
        checker.DrainAndCheck(queue, queueLock);
        if (reset) {
            intake.Reset();
            checker.Reset();
        }
    }
    return 0;
}
