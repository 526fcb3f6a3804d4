// Arbitrary bytes and times into the scanners and the access-unit builder,
// as H.264 and as HEVC, on a connection the input picks: Annex B, or units
// behind lengths of 1, 2 or 4 bytes, with a sequence header of the input's
// bytes. The Annex B scanner must agree with the byte-by-byte statement of
// its rules, the length-prefixed one yield only units behind their own
// lengths; every entry the builder queues must be well formed for its codec;
// nothing may read out of bounds, overflow or leak.
#include "core/h264/nal_unit_type.h"
#include "core/h265/nal_unit_type.h"
#include "core/length_prefixed_scanner.h"
#include "core/length_prefixed_units.h"
#include "core/nal/annexb_scanner.h"
#include "core/sample_intake.h"

#include "tests/core/format_headers.h"
#include "tests/core/nal/annexb_reference.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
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

// What a codec's entries must be: the kinds of its units, and which NAL unit
// types its configuration holds, in order, at the least and at the most.
struct CodecShape {
    GUID annexBSubtype;
    GUID lengthPrefixedSubtype;
    orvelle::VideoCodec codec;
    bool (*isParameterSet)(std::span<const BYTE> unit);
    bool (*isPicture)(std::span<const BYTE> unit);
    bool (*isSync)(std::span<const BYTE> unit);
    std::vector<int> configurationTypes; // the last ones required, the first one H.264's may lack
    std::size_t requiredTypes;
    int (*typeOf)(std::span<const BYTE> unit);
};

const CodecShape H264Shape{
    MEDIASUBTYPE_H264,
    MEDIASUBTYPE_AVC1,
    orvelle::VideoCodec::H264,
    [](std::span<const BYTE> unit) {
        const auto type = orvelle::NalUnitTypeOf(unit[0]);
        return type == orvelle::NalUnitType::SequenceParameterSet || type == orvelle::NalUnitType::PictureParameterSet;
    },
    [](std::span<const BYTE> unit) { return orvelle::HasSliceHeader(orvelle::NalUnitTypeOf(unit[0])); },
    [](std::span<const BYTE> unit) { return orvelle::NalUnitTypeOf(unit[0]) == orvelle::NalUnitType::IdrSlice; },
    {7, 8},
    1,
    [](std::span<const BYTE> unit) { return unit[0] & 0x1F; },
};

const CodecShape H265Shape{
    MEDIASUBTYPE_HEVC,
    MEDIASUBTYPE_hvc1,
    orvelle::VideoCodec::H265,
    [](std::span<const BYTE> unit) {
        return unit.size() >= 2 && orvelle::IsParameterSet(orvelle::H265NalUnitTypeOf(unit[0]));
    },
    [](std::span<const BYTE> unit) { return unit.size() >= 2 && orvelle::IsVcl(orvelle::H265NalUnitTypeOf(unit[0])); },
    [](std::span<const BYTE> unit) { return unit.size() >= 2 && orvelle::IsIrap(orvelle::H265NalUnitTypeOf(unit[0])); },
    {32, 33, 34},
    3,
    [](std::span<const BYTE> unit) { return (unit[0] >> 1) & 0x3F; },
};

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
    GUID subtype;
    std::vector<std::uint8_t> block;
    orvelle::FormatBlock Block() const { return {FORMAT_MPEG2Video, static_cast<ULONG>(block.size()), block.data()}; }
};

FuzzedConnection PickConnection(FuzzedDataProvider& input, const CodecShape& shape)
{
    constexpr DWORD LengthSizes[] = {0, 1, 2, 4};
    const DWORD lengthSize = LengthSizes[input.ConsumeIntegralInRange<int>(0, 3)];
    const std::vector<std::uint8_t> sequenceHeader =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 64));
    FuzzedConnection connection;
    connection.subtype = lengthSize == 0 ? shape.annexBSubtype : shape.lengthPrefixedSubtype;
    connection.block = orvelle::test::Mpeg2VideoInfoBytes(320, 240, 400000, lengthSize, sequenceHeader);
    return connection;
}

// Takes every queued entry as the writer would and checks its shape.
class EntryChecker {
public:
    explicit EntryChecker(const CodecShape& shape) : shape(shape) {}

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
            CheckConfiguration(entry);
            return;
        }
        // Length-prefixed NAL units that fill the entry exactly; parameter
        // sets only with a picture; sync exactly when a sync picture's unit
        // is among them.
        orvelle::LengthPrefixedUnits units(entry.Bytes());
        std::span<const BYTE> unit;
        bool sync = false;
        bool parameterSets = false;
        bool picture = false;
        Require(entry.size > 0);
        while (units.Next(unit)) {
            Require(!unit.empty());
            parameterSets = parameterSets || shape.isParameterSet(unit);
            picture = picture || shape.isPicture(unit);
            sync = sync || shape.isSync(unit);
        }
        Require(units.Whole());
        Require(!parameterSets || picture);
        Require(entry.carriesParameterSets == parameterSets);
        Require(entry.sync == sync);
    }

    // The configuration's sets, each behind its length, filling the entry,
    // of the codec's types in order.
    void CheckConfiguration(const MuxEntry& entry)
    {
        videoConfigured = true;
        orvelle::LengthPrefixedUnits units(entry.Bytes());
        std::vector<int> types;
        std::span<const BYTE> unit;
        while (units.Next(unit)) {
            Require(!unit.empty());
            types.push_back(shape.typeOf(unit));
        }
        Require(units.Whole());
        const std::vector<int>& expected = shape.configurationTypes;
        Require(types.size() >= shape.requiredTypes && types.size() <= expected.size());
        Require(std::equal(types.begin(), types.end(), expected.end() - static_cast<std::ptrdiff_t>(types.size())));
        Require(entry.codec == shape.codec);
        Require(entry.duration == 0);
        Require(entry.sync);
    }

    const CodecShape& shape;
    bool videoConfigured = false;
};

void BuildAccessUnits(const std::uint8_t* data, std::size_t size, const CodecShape& shape)
{
    orvelle::CriticalSection filterLock;
    orvelle::CriticalSection queueLock;
    orvelle::EntryQueue queue;
    orvelle::SampleIntake intake(filterLock.Native(), queue, queueLock.Native());
    EntryChecker checker(shape);
    FuzzedDataProvider input(data, size);
    const FuzzedConnection connection = PickConnection(input, shape);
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckScannerAgreesWithTheRules(data, size);
    CheckLengthPrefixedUnits(data, size);
    BuildAccessUnits(data, size, H264Shape);
    // The pins take HEVC only where the MP4 library writes its tracks.
    if (ORVELLE_BUNDLED_MP4_LIBRARY) {
        BuildAccessUnits(data, size, H265Shape);
    }
    return 0;
}
