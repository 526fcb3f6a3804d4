// The access-unit builder on 1080p-sized access units: Annex B (or
// length-prefixed) samples in, length-prefixed entries out, as the sample
// intake runs it, H.264 and HEVC units of the same sizes alike. The target is
// at least 4 GB/s of Annex B input, and no allocation per sample beyond the
// entry's own block (the
// "allocations/sample" counter: 1 means only that).
#include "bench/encoder_output.h"
#include "core/sample_intake.h"

#include "platform/native/testing/faults.h"
#include "tests/support/bytes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using orvelle::test::Bytes;

constexpr REFERENCE_TIME FrameTime = 400000;

// Slice data as an encoder emits it: any byte values, with an emulation
// prevention byte wherever two zeros would be followed by a byte up to 3.
Bytes SliceNal(const Bytes& header, std::size_t size, std::mt19937& random)
{
    Bytes nal = header;
    std::uniform_int_distribution<int> byte(0, 255);
    while (nal.size() < size) {
        const auto next = static_cast<std::uint8_t>(byte(random));
        const std::size_t n = nal.size();
        if (n >= 2 && nal[n - 1] == 0 && nal[n - 2] == 0 && next <= 3) {
            nal.push_back(0x03);
        }
        nal.push_back(next);
    }
    nal.back() = 0x80; // rbsp trailing bits
    return nal;
}

// How a sample packs its NAL units: behind start codes ('H264') or behind
// 4-byte lengths ('AVC1').
enum class Packing {
    AnnexB,
    Lengths,
};

void AppendNal(Bytes& stream, const Bytes& nal, Packing packing)
{
    const auto length = static_cast<std::uint32_t>(nal.size());
    if (packing == Packing::AnnexB) {
        stream.insert(stream.end(), {0x00, 0x00, 0x00, 0x01});
    } else {
        stream.insert(stream.end(), {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                     static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    }
    stream.insert(stream.end(), nal.begin(), nal.end());
}

// The NAL units one codec's synthetic stream is made of.
struct SyntheticUnits {
    orvelle::VideoCodec codec;
    std::vector<Bytes> parameterSets;
    Bytes idrHeader;
    Bytes predictedHeader;
    GUID annexBSubtype;
    GUID lengthPrefixedSubtype;
};

SyntheticUnits UnitsOf(orvelle::VideoCodec codec)
{
    if (codec == orvelle::VideoCodec::H265) {
        // VPS, SPS and PPS headers with payloads the builder takes as they
        // are; IDR_W_RADL and TRAIL_R slice segments, each the first of its
        // picture (first_slice_segment_in_pic_flag comes first in the data).
        return {codec,
                {{0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60},
                 {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90},
                 {0x44, 0x01, 0xC1, 0x72, 0xB4, 0x62, 0x40}},
                {0x26, 0x01},
                {0x02, 0x01},
                MEDIASUBTYPE_HEVC,
                MEDIASUBTYPE_hvc1};
    }
    return {codec,
            {{0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0x84},
             {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0}},
            {0x65},
            {0x41},
            MEDIASUBTYPE_H264,
            MEDIASUBTYPE_AVC1};
}

// One second at 25 frames per second and about 10 Mbit/s: an IDR picture of
// 260 kB, then predicted pictures of about 42 kB, each cut into `slices`
// slices; the first access unit also carries the parameter sets.
std::vector<Bytes> AccessUnits(int slices, const SyntheticUnits& codec, Packing packing = Packing::AnnexB)
{
    std::mt19937 random(1080);
    std::vector<Bytes> units;
    for (int frame = 0; frame < 25; ++frame) {
        Bytes unit;
        if (frame == 0) {
            for (const Bytes& set : codec.parameterSets) {
                AppendNal(unit, set, packing);
            }
        }
        const bool idr = frame == 0;
        const std::size_t pictureBytes = idr ? 260000 : 42000 + 97 * static_cast<std::size_t>(frame % 13);
        for (int slice = 0; slice < slices; ++slice) {
            Bytes nal = SliceNal(idr ? codec.idrHeader : codec.predictedHeader,
                                 pictureBytes / static_cast<std::size_t>(slices), random);
            if (codec.codec == orvelle::VideoCodec::H265 && nal.size() > 2) {
                nal[2] = static_cast<std::uint8_t>(slice == 0 ? nal[2] | 0x80 : nal[2] & 0x7F);
            }
            AppendNal(unit, nal, packing);
        }
        units.push_back(std::move(unit));
    }
    return units;
}

// The core's converter side as the filter holds it; entries are taken off
// the queue and freed as the writer would, so memory stays flat.
class Converter {
public:
    explicit Converter(const GUID& subtype) : subtype(subtype), intake(filterLock.Native(), queue, queueLock.Native())
    {}

    void Take(const Bytes& bytes, HRESULT timeResult, REFERENCE_TIME stop)
    {
        orvelle::IntakeSample sample{bytes.data(), static_cast<LONG>(bytes.size()), timeResult, stop - FrameTime, stop};
        intake.TakeSample({subtype, {}}, sample);
    }

    void Drain()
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
            benchmark::DoNotOptimize(entry.data[0]);
        }
    }

private:
    GUID subtype;
    orvelle::CriticalSection filterLock;
    orvelle::CriticalSection queueLock;
    orvelle::EntryQueue queue;
    orvelle::SampleIntake intake;
};

std::int64_t TotalBytes(const std::vector<Bytes>& units)
{
    std::int64_t total = 0;
    for (const Bytes& unit : units) {
        total += static_cast<std::int64_t>(unit.size());
    }
    return total;
}

long HeapAllocations()
{
    return orvelle::test::CallsSeen(orvelle::test::FaultSite::HeapAlloc);
}

// Throughput, and the allocations made since `allocationsBefore` per sample.
void ReportPerSample(benchmark::State& state, const std::vector<Bytes>& units, long allocationsBefore)
{
    state.SetBytesProcessed(state.iterations() * TotalBytes(units));
    state.counters["allocations/sample"] = static_cast<double>(HeapAllocations() - allocationsBefore) /
                                           static_cast<double>(state.iterations() * units.size());
}

// One sample per access unit, each with its stop time.
void BuildWholeUnits(benchmark::State& state, const std::vector<Bytes>& units, const GUID& subtype = MEDIASUBTYPE_H264)
{
    Converter converter(subtype);
    REFERENCE_TIME stop = 0;
    // The first pass grows the buffers; what is counted after it is per sample.
    for (const Bytes& unit : units) {
        converter.Take(unit, S_OK, stop += FrameTime);
        converter.Drain();
    }
    const long allocationsBefore = HeapAllocations();
    for (auto _ : state) {
        for (const Bytes& unit : units) {
            converter.Take(unit, S_OK, stop += FrameTime);
            converter.Drain();
        }
    }
    ReportPerSample(state, units, allocationsBefore);
}

// state.range(0) slices per picture, H.264 and HEVC units of the same sizes.
void BuildAccessUnits(benchmark::State& state, orvelle::VideoCodec codec)
{
    const SyntheticUnits units = UnitsOf(codec);
    BuildWholeUnits(state, AccessUnits(static_cast<int>(state.range(0)), units), units.annexBSubtype);
}
BENCHMARK_CAPTURE(BuildAccessUnits, h264, orvelle::VideoCodec::H264)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuildAccessUnits, hevc, orvelle::VideoCodec::H265)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// The same units behind 4-byte lengths, as 'AVC1' and 'hvc1' samples carry
// them.
void BuildLengthPrefixedUnits(benchmark::State& state, orvelle::VideoCodec codec)
{
    const SyntheticUnits units = UnitsOf(codec);
    BuildWholeUnits(state, AccessUnits(static_cast<int>(state.range(0)), units, Packing::Lengths),
                    units.lengthPrefixedSubtype);
}
BENCHMARK_CAPTURE(BuildLengthPrefixedUnits, h264, orvelle::VideoCodec::H264)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuildLengthPrefixedUnits, hevc, orvelle::VideoCodec::H265)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond);

// Each access unit in two samples, the first without a stop time, so the
// bytes go through the pending buffer.
void BuildAccessUnitsFromSplitSamples(benchmark::State& state)
{
    const std::vector<Bytes> units = AccessUnits(1, UnitsOf(orvelle::VideoCodec::H264));
    std::vector<std::pair<Bytes, Bytes>> halves;
    for (const Bytes& unit : units) {
        const auto middle = unit.begin() + static_cast<std::ptrdiff_t>(unit.size() / 2);
        halves.emplace_back(Bytes(unit.begin(), middle), Bytes(middle, unit.end()));
    }
    Converter converter(MEDIASUBTYPE_H264);
    REFERENCE_TIME stop = 0;
    for (const auto& [first, second] : halves) {
        converter.Take(first, VFW_S_NO_STOP_TIME, stop);
        converter.Take(second, S_OK, stop += FrameTime);
        converter.Drain();
    }
    const long allocationsBefore = HeapAllocations();
    for (auto _ : state) {
        for (const auto& [first, second] : halves) {
            converter.Take(first, VFW_S_NO_STOP_TIME, stop);
            converter.Take(second, S_OK, stop += FrameTime);
            converter.Drain();
        }
    }
    ReportPerSample(state, units, allocationsBefore);
}
BENCHMARK(BuildAccessUnitsFromSplitSamples)->Unit(benchmark::kMicrosecond);

// Real encoder output (encoder_output.h), one access unit per sample as an
// encoder's output pin delivers it.
void BuildEncoderOutput(benchmark::State& state)
{
    BuildWholeUnits(state, orvelle::bench::HighRateVideo().samples);
}
BENCHMARK(BuildEncoderOutput)->Unit(benchmark::kMicrosecond);

// The same for libx265's output of about the same size.
void BuildHevcEncoderOutput(benchmark::State& state)
{
    BuildWholeUnits(state, orvelle::bench::HighRateHevc().samples, MEDIASUBTYPE_HEVC);
}
BENCHMARK(BuildHevcEncoderOutput)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
