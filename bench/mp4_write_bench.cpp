// Writing 1080p-sized samples through MP4WriteSample against writing the
// same bytes with plain buffered stdio, ended with a sync to the device as
// the library's close does: the library's cost over the bytes themselves
// (fragments, index, buffering, the close) should stay within 1.3 times.
// Beside it, what the syncs cost (the same recording on a device that skips
// them) and what a close costs after an hour of samples.
// Files go to the temporary folder.
#include "mp4/src/file_device.h"
#include "mp4/src/handle_registry.h"
#include "mp4/src/mp4_file.h"

#include <mp4v2/mp4v2.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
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

const std::vector<uint32_t> Sizes = FrameSizes();
const std::vector<uint8_t> SampleBytes(260000, 0x5A);

std::string OutputPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

void SetCounters(benchmark::State& state)
{
    uint64_t bytes = 0;
    for (const uint32_t size : Sizes) {
        bytes += size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Sizes.size()));
}

// stdio with its own buffer (state.range(0) bytes; 0 keeps the default),
// synced to the device at the end when state.range(1) is 1.
void PlainBufferedWrites(benchmark::State& state)
{
    const std::string path = OutputPath("orvelle-bench-plain.bin");
    const auto bufferSize = static_cast<size_t>(state.range(0));
    const bool synced = state.range(1) == 1;
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (bufferSize != 0) {
            std::setvbuf(file, nullptr, _IOFBF, bufferSize);
        }
        for (const uint32_t size : Sizes) {
            if (std::fwrite(SampleBytes.data(), 1, size, file) != size) {
                state.SkipWithError("fwrite failed");
            }
        }
        if (synced && (std::fflush(file) != 0 || fdatasync(fileno(file)) != 0)) {
            state.SkipWithError("sync failed");
        }
        std::fclose(file);
    }
    SetCounters(state);
    std::filesystem::remove(path);
}

// The system's file, with syncs that do nothing: what the recording costs
// without waiting for the device.
class UnsyncedFile final : public orvelle::mp4::FileDevice {
public:
    explicit UnsyncedFile(std::unique_ptr<orvelle::mp4::FileDevice> file) : file(std::move(file)) {}
    size_t WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override { return file->WriteAt(offset, bytes); }
    bool Truncate(uint64_t size) override { return file->Truncate(size); }
    bool Sync() override { return true; }
    bool Close() override { return file->Close(); }

private:
    std::unique_ptr<orvelle::mp4::FileDevice> file;
};

MP4FileHandle CreateFile(const std::string& path, bool synced)
{
    if (synced) {
        return MP4Create(path.c_str(), MP4_CREATE_64BIT_DATA);
    }
    auto device = std::make_unique<UnsyncedFile>(orvelle::mp4::CreateFileDevice(path.c_str()));
    return orvelle::mp4::RegisterFile(
        orvelle::mp4::Mp4File::Create(std::move(device), MP4_CREATE_64BIT_DATA, std::chrono::steady_clock::now));
}

// The recording through the library; its syncs reach the device when
// state.range(0) is 1.
void Mp4WriteSamples(benchmark::State& state)
{
    const std::string path = OutputPath("orvelle-bench-mp4.mp4");
    for (auto _ : state) {
        MP4FileHandle file = CreateFile(path, state.range(0) == 1);
        MP4SetTimeScale(file, 90000);
        const MP4TrackId track =
            MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 1920, 1080, 0x64, 0x00, 0x28, 3);
        for (size_t frame = 0; frame < Sizes.size(); ++frame) {
            if (!MP4WriteSample(file, track, SampleBytes.data(), Sizes[frame], 3600, 0, frame % 25 == 0)) {
                state.SkipWithError("MP4WriteSample failed");
            }
        }
        MP4Close(file, 0);
    }
    SetCounters(state);
    std::filesystem::remove(path);
}

// Wall-clock time as the library reads it in the close benchmark: an hour
// later once `clockJump` is set, as after an hour of live recording.
std::chrono::steady_clock::duration clockJump{};

std::chrono::steady_clock::time_point BenchClock()
{
    return std::chrono::steady_clock::now() + clockJump;
}

// The close alone after an hour at 25 pictures and 46.875 AAC frames a
// second (small samples, so that the index is what there is to write). With
// state.range(0) 1 the recording has been synced, as a live one is at every
// fragment, so that the close's steps are each synced to the device; with 0
// it is an offline mux that never waited for the device.
void Mp4CloseAfterAnHour(benchmark::State& state)
{
    const std::string path = OutputPath("orvelle-bench-close.mp4");
    const uint8_t bytes[64] = {};
    const bool live = state.range(0) == 1;
    constexpr int Frames = 25 * 3600;
    for (auto _ : state) {
        state.PauseTiming();
        clockJump = {};
        MP4FileHandle file = orvelle::mp4::RegisterFile(orvelle::mp4::Mp4File::Create(
            orvelle::mp4::CreateFileDevice(path.c_str()), MP4_CREATE_64BIT_DATA, BenchClock));
        MP4SetTimeScale(file, 90000);
        const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 1920, 1080, 0x64, 0, 0x28, 3);
        const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
        int64_t audioTime = 0;
        for (int frame = 0; frame < Frames; ++frame) {
            if (live && frame == Frames - 25) {
                clockJump = std::chrono::hours(1);
            }
            MP4WriteSample(file, video, bytes, 1 + frame % 61, 3600, 0, frame % 25 == 0);
            for (; audioTime * 90000 < (frame + 1) * 3600ll * 48000; audioTime += 1024) {
                MP4WriteSample(file, audio, bytes, 1 + frame % 59, 1024, 0, true);
            }
        }
        state.ResumeTiming();
        MP4Close(file, 0);
    }
    std::filesystem::remove(path);
}

BENCHMARK(PlainBufferedWrites)
    ->Args({0, 0})
    ->Args({1 << 20, 0})
    ->Args({0, 1})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(Mp4WriteSamples)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Mp4CloseAfterAnHour)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
