// Throughput of the mp4mux input readers on streams shaped like the
// benchmark's input: H.264 access units of about 200 KB (50 Mbit/s at 30
// frames per second) and AAC frames of about 400 bytes, read from memory and
// from a file in the page cache.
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

constexpr size_t kPictures = 320;

// Random payload with emulation prevention, as an encoder's output has.
void AppendPayload(Bytes& out, size_t size, uint32_t& state)
{
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        auto byte = static_cast<uint8_t>(state >> 24);
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    out.push_back(0x80);
}

const Bytes& H264Stream()
{
    static const Bytes stream = [] {
        // SPS (1920x1080 baseline) and PPS, then IDR and P pictures.
        Bytes out = {0,    0,    0,    1, 0x67, 0x42, 0xC0, 0x28, 0xDA, 0x01, 0xE0,
                     0x08, 0x9F, 0x95, 0, 0,    0,    1,    0x68, 0xCE, 0x3C, 0x80};
        uint32_t state = 1;
        for (size_t i = 0; i < kPictures; ++i) { // about 64 MB
            out.insert(out.end(), {0, 0, 0, 1, static_cast<uint8_t>(i % 30 == 0 ? 0x65 : 0x41), 0x88});
            AppendPayload(out, 200000, state);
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
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

size_t ReadAllUnits(ByteSource& source)
{
    AnnexBReader reader(source, "bench.h264");
    VideoAccessUnit unit;
    size_t units = 0;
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
        MemoryByteSource source(stream);
        if (ReadAllUnits(source) != kPictures) {
            state.SkipWithError("the stream did not split into its pictures");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(AnnexBFromMemory)->Unit(benchmark::kMillisecond);

void AnnexBFromFile(benchmark::State& state)
{
    const Bytes& stream = H264Stream();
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
