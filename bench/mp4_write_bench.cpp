// Writing 1080p-sized samples through MP4WriteSample against writing the
// same bytes with plain buffered stdio: the library's cost over the bytes
// themselves (index, buffering, the close) should stay within 1.3 times.
// Files go to the temporary folder, so both land in the page cache.
#include <mp4v2/mp4v2.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Ten seconds at 25 frames per second and about 10 Mbit/s: an IDR picture
// every second and smaller predicted pictures between.
std::vector<uint32_t> FrameSizes()
{
    std::vector<uint32_t> sizes;
    for (int frame = 0; frame < 250; ++frame) {
        sizes.push_back(frame % 25 == 0 ? 260000 : 42000 + 97 * static_cast<uint32_t>(frame % 13));
    }
    return sizes;
}

const std::vector<uint32_t> kSizes = FrameSizes();
const std::vector<uint8_t> kBytes(260000, 0x5A);

std::string OutputPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

void SetCounters(benchmark::State& state)
{
    uint64_t bytes = 0;
    for (const uint32_t size : kSizes) {
        bytes += size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSizes.size()));
}

// stdio with its own buffer (state.range(0) bytes; 0 keeps the default).
void PlainBufferedWrites(benchmark::State& state)
{
    const std::string path = OutputPath("orvelle-bench-plain.bin");
    const auto bufferSize = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (bufferSize != 0) {
            std::setvbuf(file, nullptr, _IOFBF, bufferSize);
        }
        for (const uint32_t size : kSizes) {
            if (std::fwrite(kBytes.data(), 1, size, file) != size) {
                state.SkipWithError("fwrite failed");
            }
        }
        std::fclose(file);
    }
    SetCounters(state);
    std::filesystem::remove(path);
}

void Mp4WriteSamples(benchmark::State& state)
{
    const std::string path = OutputPath("orvelle-bench-mp4.mp4");
    for (auto _ : state) {
        MP4FileHandle file = MP4Create(path.c_str(), MP4_CREATE_64BIT_DATA);
        MP4SetTimeScale(file, 90000);
        const MP4TrackId track =
            MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 1920, 1080, 0x64, 0x00, 0x28, 3);
        for (size_t frame = 0; frame < kSizes.size(); ++frame) {
            if (!MP4WriteSample(file, track, kBytes.data(), kSizes[frame], 3600, 0, frame % 25 == 0)) {
                state.SkipWithError("MP4WriteSample failed");
            }
        }
        MP4Close(file, 0);
    }
    SetCounters(state);
    std::filesystem::remove(path);
}

BENCHMARK(PlainBufferedWrites)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Mp4WriteSamples)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
