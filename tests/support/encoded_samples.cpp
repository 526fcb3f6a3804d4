/*
 * Turns generated encodes into per-sample byte vectors and keeps each result for the life of the
 * process. Both lookups go through one cache template, which loads the file and lets a lambda
 * split the bytes and copy the samples out. Later calls with the same path get the same object
 * back.
 */
#include "tests/support/encoded_samples.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace orvelle::test {
namespace {

// Keyed by the file media.h made, which names every option. The entries are
// never moved, so the spans into their streams stay valid.
template <typename Encoded, typename Make>
const Encoded& Cached(const std::filesystem::path& file, Make make)
{
    static std::mutex lock;
    static std::map<std::filesystem::path, std::unique_ptr<Encoded>> made;
    std::lock_guard guard(lock);
    std::unique_ptr<Encoded>& entry = made[file];
    // The entry is filled only after `make` returns. If reading or splitting throws, it stays null
    // and the next call for this file tries again instead of returning a half-built object.
    if (!entry) {
        auto encoded = std::make_unique<Encoded>();
        encoded->stream = ReadFileBytes(file);
        make(*encoded);
        entry = std::move(encoded);
    }
    return *entry;
}

} // namespace

std::size_t EncodedVideo::LargestSample() const
{
    std::size_t largest = 0;
    for (const std::vector<uint8_t>& sample : samples) {
        largest = std::max(largest, sample.size());
    }
    return largest;
}

const EncodedVideo& EncodedVideoOf(const H264Options& options)
{
    return Cached<EncodedVideo>(H264Stream(options), [](EncodedVideo& video) {
        video.units = SplitAccessUnits(video.stream);
        for (const AccessUnit& unit : video.units) {
            video.samples.push_back(AnnexBBytes(unit));
        }
    });
}

const EncodedAudio& EncodedAudioOf(const AacOptions& options)
{
    return Cached<EncodedAudio>(AdtsStream(options), [](EncodedAudio& audio) {
        audio.adts = SplitAdts(audio.stream);
        for (const std::span<const uint8_t> frame : audio.adts.frames) {
            audio.samples.emplace_back(frame.begin(), frame.end());
        }
    });
}

} // namespace orvelle::test
