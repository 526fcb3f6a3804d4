// The start-code search on real encoder output: each implementation over the
// whole stream, and the scanner that splits it into NAL units as the
// access-unit builder does. The target is at least 15 GB/s.
#include "bench/encoder_output.h"
#include "core/nal/annexb_scanner.h"
#include "core/nal/start_code_search_variants.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

using orvelle::StartCodeSearchVariant;

void SetBytes(benchmark::State& state, std::size_t bytes)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Every start code of the stream, one search after the other.
void SearchStream(benchmark::State& state, StartCodeSearchVariant variant)
{
    const std::vector<std::uint8_t>& stream = orvelle::bench::HighRateVideo().stream;
    for (auto _ : state) {
        std::size_t from = 0;
        std::size_t found = 0;
        while (from < stream.size()) {
            const std::size_t prefix = from + variant.search(stream.data() + from, stream.size() - from);
            benchmark::DoNotOptimize(prefix);
            ++found;
            from = prefix + 3;
        }
        benchmark::DoNotOptimize(found);
    }
    SetBytes(state, stream.size());
}

// The stream's NAL units as the builder takes them.
void ScanNalUnits(benchmark::State& state)
{
    const std::vector<std::uint8_t>& stream = orvelle::bench::HighRateVideo().stream;
    for (auto _ : state) {
        orvelle::AnnexBScanner scanner(stream);
        std::span<const std::uint8_t> unit;
        while (scanner.Next(unit)) {
            benchmark::DoNotOptimize(unit.data());
        }
    }
    SetBytes(state, stream.size());
}
BENCHMARK(ScanNalUnits)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    for (const StartCodeSearchVariant& variant : orvelle::StartCodeSearchVariants()) {
        benchmark::RegisterBenchmark((std::string("SearchStream/") + variant.name).c_str(), SearchStream, variant)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
