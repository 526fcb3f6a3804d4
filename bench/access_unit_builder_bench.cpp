// The access-unit builder on 1080p-sized access units: Annex B (or
// length-prefixed) samples in, length-prefixed entries out, as the sample
// intake runs it. The target is at least 4 GB/s of Annex B input, and no
// allocation per sample beyond the entry's own block (the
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
Bytes SliceNal(std::uint8_t header, std::size_t size, std::mt19937& random)
{
    Bytes nal{header};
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

// One second at 25 frames per second and about 10 Mbit/s: an IDR picture of
// 260 kB, then predicted pictures of about 42 kB, each cut into `slices`
// slices; the first access unit also carries the parameter sets.
std::vector<Bytes> AccessUnits(int slices, Packing packing = Packing::AnnexB)
{
    std::mt19937 random(1080);
    const Bytes sps = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9, 0x40, 0x78, 0x02, 0x27, 0xE5, 0x84};
    const Bytes pps = {0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
    std::vector<Bytes> units;
    for (int frame = 0; frame < 25; ++frame) {
        Bytes unit;
        if (frame == 0) {
            AppendNal(unit, sps, packing);
            AppendNal(unit, pps, packing);
        }
        const bool idr = frame == 0;
        const std::size_t pictureBytes = idr ? 260000 : 42000 + 97 * static_cast<std::size_t>(frame % 13);
        for (int slice = 0; slice < slices; ++slice) {
            AppendNal(unit, SliceNal(idr ? 0x65 : 0x41, pictureBytes / static_cast<std::size_t>(slices), random),
                      packing);
        }
        units.push_back(std::move(unit));
    }
    return units;
}

// The core's converter side as the filter holds it; entries are taken off
// the queue and freed as the writer would, so memory stays flat.
class Converter {
public:
    explicit Converter(Packing packing = Packing::AnnexB)
        : intake(filterLock.Native(), queue, queueLock.Native()),
          subtype(packing == Packing::AnnexB ? MEDIASUBTYPE_H264 : MEDIASUBTYPE_AVC1)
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
    orvelle::CriticalSection filterLock;
    orvelle::CriticalSection queueLock;
    orvelle::EntryQueue queue;
    orvelle::SampleIntake intake;
    GUID subtype;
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
void BuildWholeUnits(benchmark::State& state, const std::vector<Bytes>& units, Packing packing = Packing::AnnexB)
{
    Converter converter(packing);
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

// state.range(0) slices per picture.
void BuildAccessUnits(benchmark::State& state)
{
    BuildWholeUnits(state, AccessUnits(static_cast<int>(state.range(0))));
}
BENCHMARK(BuildAccessUnits)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// The same units behind 4-byte lengths, as 'AVC1' samples carry them.
void BuildLengthPrefixedUnits(benchmark::State& state)
{
    BuildWholeUnits(state, AccessUnits(static_cast<int>(state.range(0)), Packing::Lengths), Packing::Lengths);
}
BENCHMARK(BuildLengthPrefixedUnits)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

// Each access unit in two samples, the first without a stop time, so the
// bytes go through the pending buffer.
void BuildAccessUnitsFromSplitSamples(benchmark::State& state)
{
    const std::vector<Bytes> units = AccessUnits(1);
    std::vector<std::pair<Bytes, Bytes>> halves;
    for (const Bytes& unit : units) {
        const auto middle = unit.begin() + static_cast<std::ptrdiff_t>(unit.size() / 2);
        halves.emplace_back(Bytes(unit.begin(), middle), Bytes(middle, unit.end()));
    }
    Converter converter;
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

} // namespace

BENCHMARK_MAIN();
