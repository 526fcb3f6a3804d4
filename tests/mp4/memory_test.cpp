// What the sample tables cost in memory: a recording's index grows by a few
// bytes per sample, with no heap node per sample and no copy of the data.
// Its own program, because it counts every heap allocation.
#include "tests/mp4/test_files.h"

#include <mp4v2/mp4v2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> allocations{0};
constexpr size_t Header = 16; // keeps the caller's block aligned

void* Allocate(size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + Header));
    if (!block) {
        return nullptr;
    }
    *reinterpret_cast<size_t*>(block) = size;
    liveBytes += static_cast<int64_t>(size);
    ++allocations;
    return block + Header;
}

void Release(void* pointer)
{
    if (!pointer) {
        return;
    }
    auto* block = static_cast<unsigned char*>(pointer) - Header;
    liveBytes -= static_cast<int64_t>(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

void* AllocateOrThrow(size_t size)
{
    void* pointer = Allocate(size);
    if (!pointer) {
        throw std::bad_alloc();
    }
    return pointer;
}

} // namespace

void* operator new(size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* pointer) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    Release(pointer);
}
void operator delete(void* pointer, size_t) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, size_t) noexcept
{
    Release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    Release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    Release(pointer);
}

namespace orvelle::test {
namespace {

struct MemoryCase {
    const char* name;
    bool jitteredVideoDurations; // every video sample its own duration run
};

class SampleTableMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(SampleTableMemory, StaysWithinTwelveBytesPerSampleOverAnHour)
{
    MP4FileHandle file = MP4Create(TestFilePath().string().c_str(), MP4_CREATE_64BIT_DATA);
    ASSERT_NE(file, MP4_INVALID_FILE_HANDLE);
    const MP4TrackId video = MP4AddH264VideoTrack(file, 90000, MP4_INVALID_DURATION, 1920, 1080, 0x64, 0, 0x28, 3);
    const MP4TrackId audio = MP4AddAudioTrack(file, 48000, 1024, MP4_MPEG4_AUDIO_TYPE);
    const int64_t before = liveBytes.load();
    const int64_t allocationsBefore = allocations.load();

    // An hour at 25 frames and 46.875 AAC frames per second, drained in the
    // order they come, so most chunks hold one or two samples.
    const uint8_t bytes[64] = {};
    const int frames = 25 * 3600;
    size_t samples = 0;
    int64_t audioTime = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const MP4Duration duration = GetParam().jitteredVideoDurations ? 3600 + frame % 2 * (frame % 7) : 3600;
        ASSERT_TRUE(MP4WriteSample(file, video, bytes, 1 + frame % 61, duration, 0, frame % 25 == 0));
        ++samples;
        for (; audioTime * 90000 < (frame + 1) * 3600ll * 48000; audioTime += 1024) {
            ASSERT_TRUE(MP4WriteSample(file, audio, bytes, 1 + samples % 59, 1024, 0, true));
            ++samples;
        }
    }
    const double perSample = static_cast<double>(liveBytes.load() - before) / static_cast<double>(samples);
    const int64_t allocationsMade = allocations.load() - allocationsBefore;
    MP4Close(file, 0);

    EXPECT_LE(perSample, 12.0) << samples << " samples";
    EXPECT_LT(allocationsMade, static_cast<int64_t>(samples / 1000)) << "allocations while writing";
}

INSTANTIATE_TEST_SUITE_P(Recordings, SampleTableMemory,
                         ::testing::Values(MemoryCase{"steady", false}, MemoryCase{"jittered", true}),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvelle::test
