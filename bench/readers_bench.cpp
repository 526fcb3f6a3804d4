// Throughput of the mp4mux input readers on streams shaped like the
// benchmark's input: H.264 access units of about 200 KB (50 Mbit/s at 30
// frames per second) and AAC frames of about 400 bytes, read from memory and
// from a file in the page cache.
#include "tests/core/h264/bitstream_builder.h"
#include "tests/support/bytes.h"
#include "tools/mp4mux/adts_reader.h"
#include "tools/mp4mux/annexb_reader.h"
#include "tools/mp4mux/input_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace orvelle;
using test::Bytes;

// Both the number of pictures built and the number that the H.264 benchmarks expect back from the
// reader, so a change here keeps the two in step.
constexpr size_t kPictures = 320;

// Random slice data, as an encoder's output looks to the readers.
Bytes RandomData(size_t size, uint32_t& state)
{
    Bytes data(size);
    for (uint8_t& byte : data) {
        // The sum wraps modulo 2^32, as unsigned arithmetic may. The state is the caller's, so
        // each picture goes on where the last one stopped and the stream is the same on every run.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods; the lowest merely alternates.
        byte = static_cast<uint8_t>(state >> 24);
    }
    return data;
}

const Bytes& H264Stream()
{
    // Built once, on the first call, and shared by the benchmarks that use it. They call this
    // ahead of their timing loops, so the building is not measured.
    static const Bytes stream = [] {
        // A 1080p baseline SPS and its PPS, then an IDR picture every 30 and
        // P pictures between, each slice header whole so that the readers
        // take it, its data random (emulation prevention inserted).
        Bytes out = test::AnnexB({test::BaselineSps(120, 68), test::PpsUnit()});
        uint32_t state = 1;
        for (size_t i = 0; i < kPictures; ++i) { // about 64 MB
            const bool idr = i % 30 == 0;
            // The frame number restarts at 0 with each IDR picture and wraps at 16: picture 45
            // gets 15, picture 46 gets 0.
            const Bytes slice =
                test::SliceUnit({.nalType = idr ? 5 : 1,
                                 .referenceIdc = idr ? 3 : 2,
                                 .sliceType = static_cast<uint32_t>(idr ? test::kSliceI + 5 : test::kSliceP + 5),
                                 .frameNum = static_cast<uint32_t>(i % 30 % 16),
                                 .data = RandomData(200000, state)});
            const Bytes unit = test::AnnexB({slice});
            out.insert(out.end(), unit.begin(), unit.end());
        }
        return out;
    }();
    return stream;
}

const Bytes& AdtsStream()
{
    static const Bytes stream = [] {
        Bytes out;
        uint32_t state = 7;
        for (int i = 0; i < 20000; ++i) { // about 8 MB
            // Header included, as ADTS counts it. 407 is 50 * 8 + 7, so the fifth byte is 50 and
            // the top three bits of the sixth are 7. The length's two highest bits, in the fourth
            // byte, stay zero, which holds for lengths below 2048.
            const size_t length = 7 + 400;
            out.insert(out.end(), {0xFF, 0xF1, 0x4C, 0x80, static_cast<uint8_t>(length >> 3),
                                   static_cast<uint8_t>(((length & 7) << 5) | 0x1F), 0xFC});
            for (int j = 0; j < 400; ++j) {
                state = state * 1664525u + 1013904223u;
                out.push_back(static_cast<uint8_t>(state >> 24));
            }
        }
        return out;
    }();
    return stream;
}

std::filesystem::path InTempFile(const Bytes& bytes, const char* name)
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are flushed
    // before a caller opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

size_t ReadAllUnits(ByteSource& source)
{
    AnnexBReader reader(source, "bench.h264");
    VideoAccessUnit unit;
    size_t units = 0;
    // The end of the stream and a failure both end the loop; callers tell them apart by the count.
    while (reader.ReadAccessUnit(unit) == ReadStatus::Ready) {
        benchmark::DoNotOptimize(unit.bytes.data());
        ++units;
    }
    return units;
}

void AnnexBFromMemory(benchmark::State& state)
{
    const Bytes& stream = H264Stream();
    for (auto _ : state) {
        // Source and reader are made anew in each iteration, since the last one has read its
        // source to the end.
        MemoryByteSource source(stream);
        if (ReadAllUnits(source) != kPictures) {
            state.SkipWithError("the stream did not split into its pictures");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(AnnexBFromMemory)->Unit(benchmark::kMillisecond);

void AnnexBFromFile(benchmark::State& state)
{
    const Bytes& stream = H264Stream();
    // Written before the loop, so only opening and reading the file are timed.
    const std::filesystem::path path = InTempFile(stream, "orvelle_readers_bench.h264");
    for (auto _ : state) {
        InputFile file;
        std::string problem;
        if (!file.Open(path.string(), problem)) {
            state.SkipWithError(problem.c_str());
            break;
        }
        if (ReadAllUnits(file) != kPictures) {
            state.SkipWithError("the stream did not split into its pictures");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    // Reached after a break too, and with each InputFile already out of scope.
    std::filesystem::remove(path);
}
BENCHMARK(AnnexBFromFile)->Unit(benchmark::kMillisecond);

void AdtsFromMemory(benchmark::State& state)
{
    const Bytes& stream = AdtsStream();
    for (auto _ : state) {
        MemoryByteSource source(stream);
        AdtsReader reader(source, "bench.aac");
        AacFrame frame;
        size_t frames = 0;
        while (reader.ReadFrame(frame) == ReadStatus::Ready) {
            benchmark::DoNotOptimize(frame.bytes.data());
            ++frames;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(AdtsFromMemory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
